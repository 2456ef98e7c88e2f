#include "ipc/command_table.hpp"

#include "commands/articles.hpp"
#include "commands/exports.hpp"
#include "commands/keyword.hpp"
#include "commands/social.hpp"
#include "commands/sources.hpp"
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
      bind_command(kGetSetting),
      bind_command(kSetSetting),
      bind_command(kCheckEnvironment),
      bind_command(kGetAiSettings),
      bind_command(kSaveProvider),
      bind_command(kTranslateKeyword,
                   [](const CallEnv& env, string keyword, string language, jobs::AiMode ai_mode) {
                     return commands::translate_keyword(*env.state, keyword, language, ai_mode);
                   }),
      bind_command(kRemoveProvider),
      bind_command(kSetDefaultCloudProvider),
      bind_command(kTestProvider),
      bind_command(kGetArticle, [](const CallEnv& env,
                                   string id) { return commands::get_article(*env.state, id); }),
      bind_command(kGetArticleForJob,
                   [](const CallEnv& env, string job_id) {
                     return commands::get_article_for_job(*env.state, job_id);
                   }),
      bind_command(kListArticles,
                   [](const CallEnv& env) { return commands::list_articles(*env.state); }),
      bind_command(kSaveArticle,
                   [](const CallEnv& env, string id, string doc_json, optional<string> reason) {
                     return commands::save_article(*env.state, id, doc_json, reason);
                   }),
      bind_command(kGetProjectDir,
                   [](const CallEnv& env, string job_id) {
                     return commands::get_project_dir(*env.state, job_id);
                   }),
      bind_command(kGetArticleSeo,
                   [](const CallEnv& env, string job_id) {
                     return commands::get_article_seo(*env.state, job_id);
                   }),
      bind_command(kOpenVideoSearch,
                   [](const CallEnv& env, media::SearchPlatform platform, string query) {
                     return commands::open_video_search(env.app.get(), platform, query);
                   }),
      bind_command(kOpenOwnVideoPage,
                   [](const CallEnv& env, media::OwnVideoSite site) {
                     return commands::open_own_video_page(env.app.get(), site);
                   }),
      bind_command(kPickVideoFile,
                   [](const CallEnv& env) -> std::expected<optional<string>, AppError> {
                     return commands::pick_video_file(env.app.get());
                   }),
      bind_command(kCopyToClipboard,
                   [](const CallEnv& env, string text) {
                     return commands::copy_to_clipboard(env.app.get(), text);
                   }),
      bind_command(kReadClipboardVideoLink,
                   [](const CallEnv& env) -> std::expected<optional<string>, AppError> {
                     return commands::read_clipboard_video_link(env.app.get());
                   }),
      bind_command(kSaveWebsiteTarget),
      bind_command(kTestWebsiteTarget),
      bind_command(kPublishToWebsite),
      bind_command(kExportMarkdownFiles,
                   [](const CallEnv& env, string job_id) {
                     return commands::export_markdown_files(*env.app, *env.state, job_id);
                   }),
      bind_command(kExportImages,
                   [](const CallEnv& env, string job_id) {
                     return commands::export_images(*env.app, *env.state, job_id);
                   }),
      bind_command(kExportPdf,
                   [](const CallEnv& env, string job_id) {
                     return commands::export_pdf(*env.app, *env.state, job_id);
                   }),
      bind_command(kListLocalModels),
      bind_command(kListBrandVoices),
      bind_command(kSaveBrandVoice),
      bind_command(kDeleteBrandVoice),
      bind_command(kSetDefaultBrandVoice),
      bind_command(kDownloadLocalModel),
      bind_command(kCancelLocalModelDownload),
      bind_command(kDeleteLocalModel),
      bind_command(kSelectLocalModel),
      bind_command(kExportArticleHtml,
                   [](const CallEnv& env, string job_id, bool embed_images) {
                     return commands::export_article_html(*env.state, job_id, embed_images);
                   }),
      bind_command(kGenerateSocialPost,
                   [](const CallEnv& env, string job_id, exports::SocialPlatform platform) {
                     return commands::generate_social_post(*env.state, job_id, platform);
                   }),
      bind_command(kListExportTargets),
      bind_command(kSaveWordpressTarget),
      bind_command(kRemoveExportTarget),
      bind_command(kTestWordpressTarget),
      bind_command(kPublishToWordpress),
      bind_command(kProbeUrl, [](const CallEnv& env,
                                 string url) { return commands::probe_url(*env.state, url); }),
      bind_command(kSchedulePost),
      bind_command(kListScheduledPosts),
      bind_command(kCancelScheduledPost),
      bind_command(kReschedulePost),
      bind_command(kSendScheduledPostNow),
      bind_command(kDeleteScheduledPost),
  };
}

}  // namespace quillory::ipc
