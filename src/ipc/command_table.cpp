#include "ipc/command_table.hpp"

#include "commands/jobs.hpp"
#include "commands/schedule.hpp"
#include "commands/targets.hpp"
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
      bind_command(kGetSetting),
      bind_command(kSetSetting),
      bind_command(kCheckEnvironment),
      bind_command(kGetAiSettings),
      bind_command(kSaveProvider),
      bind_command(kTranslateKeyword),
      bind_command(kRemoveProvider),
      bind_command(kSetDefaultCloudProvider),
      bind_command(kTestProvider),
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
      bind_command(kListLocalModels),
      bind_command(kListBrandVoices),
      bind_command(kSaveBrandVoice),
      bind_command(kDeleteBrandVoice),
      bind_command(kSetDefaultBrandVoice),
      bind_command(kDownloadLocalModel),
      bind_command(kCancelLocalModelDownload),
      bind_command(kDeleteLocalModel),
      bind_command(kSelectLocalModel),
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
