#include "ipc/command_table.hpp"

#include "commands/environment.hpp"
#include "commands/models.hpp"
#include "commands/providers.hpp"
#include "commands/settings.hpp"
#include "commands/voices.hpp"
#include "ipc/app_info.hpp"

namespace quillory::ipc {

using namespace signatures;

CommandTable command_table() {
  return {
      bind_command(kAppInfo,
                   [](const CallEnv&) -> std::expected<AppInfo, AppError> { return app_info(); }),
      bind_command(kCreateJob),
      bind_command(kListJobs),
      bind_command(kGetJob),
      bind_command(kPauseJob),
      bind_command(kResumeJob),
      bind_command(kCancelJob),
      bind_command(kRetryJob),
      bind_command(kDeleteJob),
      bind_command(kGetSetting, commands::get_setting),
      bind_command(kSetSetting, commands::set_setting),
      bind_command(kCheckEnvironment,
                   [](const CallEnv& env) { return commands::check_environment(env); }),
      bind_command(kGetAiSettings, commands::get_ai_settings),
      bind_command(kSaveProvider, commands::save_provider),
      bind_command(kTranslateKeyword),
      bind_command(kRemoveProvider, commands::remove_provider),
      bind_command(kSetDefaultCloudProvider, commands::set_default_cloud_provider),
      bind_command(kTestProvider, commands::test_provider),
      bind_command(kGetArticle),
      bind_command(kGetArticleForJob),
      bind_command(kListArticles),
      bind_command(kSaveArticle),
      bind_command(kGetProjectDir),
      bind_command(kGetArticleSeo),
      bind_command(kOpenVideoSearch),
      bind_command(kOpenOwnVideoPage),
      bind_command(kPickVideoFile),
      bind_command(kCopyToClipboard),
      bind_command(kReadClipboardVideoLink),
      bind_command(kSaveWebsiteTarget),
      bind_command(kTestWebsiteTarget),
      bind_command(kPublishToWebsite),
      bind_command(kExportMarkdownFiles),
      bind_command(kExportImages),
      bind_command(kExportPdf),
      bind_command(kListLocalModels, commands::list_local_models),
      bind_command(kListBrandVoices, commands::list_brand_voices),
      bind_command(kSaveBrandVoice, commands::save_brand_voice),
      bind_command(kDeleteBrandVoice, commands::delete_brand_voice),
      bind_command(kSetDefaultBrandVoice, commands::set_default_brand_voice),
      bind_command(kDownloadLocalModel, commands::download_local_model),
      bind_command(kCancelLocalModelDownload, commands::cancel_local_model_download),
      bind_command(kDeleteLocalModel, commands::delete_local_model),
      bind_command(kSelectLocalModel, commands::select_local_model),
      bind_command(kExportArticleHtml),
      bind_command(kGenerateSocialPost),
      bind_command(kListExportTargets),
      bind_command(kSaveWordpressTarget),
      bind_command(kRemoveExportTarget),
      bind_command(kTestWordpressTarget),
      bind_command(kPublishToWordpress),
      bind_command(kProbeUrl),
      bind_command(kSchedulePost),
      bind_command(kListScheduledPosts),
      bind_command(kCancelScheduledPost),
      bind_command(kReschedulePost),
      bind_command(kSendScheduledPostNow),
      bind_command(kDeleteScheduledPost),
  };
}

}  // namespace quillory::ipc
