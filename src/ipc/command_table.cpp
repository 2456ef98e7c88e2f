/*
 * Pairs command signatures with the bodies that answer them and returns the entries as one table.
 * bind_command takes the result and argument types from the signature, so a body that cannot be
 * called with them does not compile. Functions that accept the call environment are bound
 * directly; where a function wants the state or the application handle itself, a lambda without
 * captures takes it out of the environment and passes the arguments on. By the time a body runs,
 * run_command has checked the declared injections and read every argument, so the lambdas only
 * forward.
 */
#include "ipc/command_table.hpp"

#include "commands/articles.hpp"
#include "commands/environment.hpp"
#include "commands/exports.hpp"
#include "commands/jobs.hpp"
#include "commands/keyword.hpp"
#include "commands/models.hpp"
#include "commands/providers.hpp"
#include "commands/schedule.hpp"
#include "commands/settings.hpp"
#include "commands/social.hpp"
#include "commands/sources.hpp"
#include "commands/targets.hpp"
#include "commands/voices.hpp"
#include "commands/websites.hpp"
#include "commands/wordpress.hpp"
#include "ipc/app_info.hpp"

namespace quillory::ipc {

using namespace signatures;

CommandTable command_table() {
  return {
      bind_command(
          kAppInfo,
          [](const app::CallEnv&) -> std::expected<AppInfo, AppError> { return app_info(); }),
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
                   [](const app::CallEnv& env) { return commands::check_environment(env); }),
      bind_command(kGetAiSettings, commands::get_ai_settings),
      bind_command(kSaveProvider, commands::save_provider),
      bind_command(
          kTranslateKeyword,
          [](const app::CallEnv& env, string keyword, string language, records::AiMode ai_mode) {
            // Arguments arrive by position, in the order the signature declares them. keyword and
            // language are both strings, so swapping them here would still compile and hand each
            // text to the wrong parameter.
            return commands::translate_keyword(*env.state, keyword, language, ai_mode);
          }),
      bind_command(kRemoveProvider, commands::remove_provider),
      bind_command(kSetDefaultCloudProvider, commands::set_default_cloud_provider),
      bind_command(kTestProvider, commands::test_provider),
      bind_command(kGetArticle, [](const app::CallEnv& env,
                                   string id) { return commands::get_article(*env.state, id); }),
      bind_command(kGetArticleForJob,
                   [](const app::CallEnv& env, string job_id) {
                     // job_id is the lambda's own string and ends with the call, so a reference or
                     // view of it must not outlive the return.
                     return commands::get_article_for_job(*env.state, job_id);
                   }),
      bind_command(kListArticles,
                   [](const app::CallEnv& env) { return commands::list_articles(*env.state); }),
      bind_command(
          kSaveArticle,
          [](const app::CallEnv& env, string id, string doc_json, optional<string> reason) {
            // For an optional argument read_arg gives nullopt both for a missing key and for null,
            // so the two look the same here; an empty string still arrives as a present value. id
            // and doc_json share a type, so their order matters too.
            return commands::save_article(*env.state, id, doc_json, reason);
          }),
      bind_command(kGetProjectDir,
                   [](const app::CallEnv& env, string job_id) {
                     return commands::get_project_dir(*env.state, job_id);
                   }),
      bind_command(kGetArticleSeo,
                   [](const app::CallEnv& env, string job_id) {
                     return commands::get_article_seo(*env.state, job_id);
                   }),
      bind_command(kGetArticleWarnings,
                   [](const app::CallEnv& env, string job_id) {
                     return commands::get_article_warnings(*env.state, job_id);
                   }),
      bind_command(kOpenVideoSearch,
                   [](const app::CallEnv& env, media::SearchPlatform platform, string query) {
                     // get() passes the pointer on without dereferencing it, unlike the exports
                     // below, which need a reference. The platform is already one of the
                     // enumeration's values: an unknown name fails in read_arg and this body does
                     // not run.
                     return commands::open_video_search(env.app.get(), platform, query);
                   }),
      bind_command(kOpenOwnVideoPage,
                   [](const app::CallEnv& env, media::OwnVideoSite site) {
                     return commands::open_own_video_page(env.app.get(), site);
                   }),
      bind_command(kPickVideoFile,
                   [](const app::CallEnv& env) -> std::expected<optional<string>, AppError> {
                     // The return type is written out so that the lambda yields the command's
                     // result type, whatever the call returns being converted to it. An empty
                     // optional is a successful answer without a value, not an error: write_result
                     // sends only an AppError down the failure path.
                     return commands::pick_video_file(env.app.get());
                   }),
      bind_command(kCopyToClipboard,
                   [](const app::CallEnv& env, string text, optional<string> html) {
                     // html may be absent while text may not; nullopt is passed on as it is, so
                     // the function called decides what a copy without html means.
                     return commands::copy_to_clipboard(env.app.get(), text, html);
                   }),
      bind_command(kReadClipboardVideoLink,
                   [](const app::CallEnv& env) -> std::expected<optional<string>, AppError> {
                     return commands::read_clipboard_video_link(env.app.get());
                   }),
      bind_command(kSaveWebsiteTarget, commands::save_website_target),
      bind_command(kTestWebsiteTarget, commands::test_website_target),
      bind_command(kPublishToWebsite, commands::publish_to_website),
      bind_command(kExportMarkdownFiles,
                   [](const app::CallEnv& env, string job_id, optional<string> layout) {
                     // Both injections are dereferenced, so the signature has to declare both. If
                     // a call lacks both, the answer names app, which run_command tests before
                     // state. An absent layout is forwarded as nullopt; no default is chosen here.
                     return commands::export_markdown_files(*env.app, *env.state, job_id, layout);
                   }),
      bind_command(kExportImages,
                   [](const app::CallEnv& env, string job_id) {
                     return commands::export_images(*env.app, *env.state, job_id);
                   }),
      bind_command(kExportPdf,
                   [](const app::CallEnv& env, string job_id) {
                     return commands::export_pdf(*env.app, *env.state, job_id);
                   }),
      bind_command(kListLocalModels, commands::list_local_models),
      bind_command(kListBrandVoices, commands::list_brand_voices),
      bind_command(kSaveBrandVoice, commands::save_brand_voice),
      bind_command(kDeleteBrandVoice, commands::delete_brand_voice),
      bind_command(kSetDefaultBrandVoice, commands::set_default_brand_voice),
      bind_command(kDownloadLocalModel, commands::download_local_model),
      bind_command(kCancelLocalModelDownload, commands::cancel_local_model_download),
      bind_command(kDeleteLocalModel, commands::delete_local_model),
      bind_command(kSelectLocalModel, commands::select_local_model),
      bind_command(kExportArticleHtml,
                   [](const app::CallEnv& env, string job_id, bool embed_images) {
                     // embed_images comes from a JSON true or false; the text "true" or the number
                     // 1 fails while the arguments are read, before any export work starts.
                     return commands::export_article_html(*env.state, job_id, embed_images);
                   }),
      bind_command(kGenerateSocialPost,
                   [](const app::CallEnv& env, string job_id, exports::SocialPlatform platform) {
                     return commands::generate_social_post(*env.state, job_id, platform);
                   }),
      bind_command(kListExportTargets, commands::list_export_targets),
      bind_command(kSaveWordpressTarget, commands::save_wordpress_target),
      bind_command(kRemoveExportTarget, commands::remove_export_target),
      bind_command(kTestWordpressTarget, commands::test_wordpress_target),
      bind_command(kPublishToWordpress, commands::publish_to_wordpress),
      bind_command(kProbeUrl, [](const app::CallEnv& env,
                                 string url) { return commands::probe_url(*env.state, url); }),
      bind_command(kSchedulePost, commands::schedule_post),
      bind_command(kListScheduledPosts, commands::list_scheduled_posts),
      bind_command(kCancelScheduledPost, commands::cancel_scheduled_post),
      bind_command(kReschedulePost, commands::reschedule_post),
      bind_command(kSendScheduledPostNow, commands::send_scheduled_post_now),
      bind_command(kDeleteScheduledPost, commands::delete_scheduled_post)};
}

}  // namespace quillory::ipc
