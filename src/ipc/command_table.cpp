#include "ipc/command_table.hpp"

#include "commands/environment.hpp"
#include "commands/jobs.hpp"
#include "commands/models.hpp"
#include "commands/providers.hpp"
#include "commands/schedule.hpp"
#include "commands/settings.hpp"
#include "commands/targets.hpp"
#include "commands/voices.hpp"
#include "commands/websites.hpp"
#include "commands/wordpress.hpp"
#include "ipc/app_info.hpp"

namespace quillory::ipc {

using namespace signatures;

CommandTable command_table() {
  return {
      bind_command(kAppInfo,
                   [](const CallEnv&) -> std::expected<AppInfo, AppError> { return app_info(); }),
      bind_command(kCreateJob, commands::create_job),
      bind_command(kListJobs, commands::list_jobs),
      bind_command(kGetJob, commands::get_job),
      bind_command(kPauseJob, commands::pause_job),
      bind_command(kResumeJob, commands::resume_job),
      bind_command(kCancelJob, commands::cancel_job),
      bind_command(kRetryJob, commands::retry_job),
      bind_command(kDeleteJob, commands::delete_job),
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
      bind_command(kSaveWebsiteTarget, commands::save_website_target),
      bind_command(kTestWebsiteTarget, commands::test_website_target),
      bind_command(kPublishToWebsite, commands::publish_to_website),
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
      bind_command(kListExportTargets, commands::list_export_targets),
      bind_command(kSaveWordpressTarget, commands::save_wordpress_target),
      bind_command(kRemoveExportTarget, commands::remove_export_target),
      bind_command(kTestWordpressTarget, commands::test_wordpress_target),
      bind_command(kPublishToWordpress, commands::publish_to_wordpress),
      bind_command(kProbeUrl),
      bind_command(kSchedulePost, commands::schedule_post),
      bind_command(kListScheduledPosts, commands::list_scheduled_posts),
      bind_command(kCancelScheduledPost, commands::cancel_scheduled_post),
      bind_command(kReschedulePost, commands::reschedule_post),
      bind_command(kSendScheduledPostNow, commands::send_scheduled_post_now),
      bind_command(kDeleteScheduledPost, commands::delete_scheduled_post),
  };
}

}  // namespace quillory::ipc
