// The commands the front end can call, in the order of the typed command
// list: one Signature each (name, injected parameters, payload arguments
// with their types, result type, documentation text), and the table that
// binds each signature to its body. The dispatcher serves exactly these
// names and the generated bindings call exactly these, so the two cannot
// drift. Every command but app_info runs as a task: those marked
// as_quick_task on the pool's quick lane, all others on the lane for bodies
// that wait. Quick are the bodies that touch only the database and the data
// folder, and every read a page makes on load, so a page loads however many
// slow commands are in flight: get_ai_settings, which may also read the
// credential store for a key's hint, and check_environment, whose version
// probes each end within their own time limit. The six that declare no
// `state` are app_info, open_video_search, open_own_video_page,
// pick_video_file, copy_to_clipboard and read_clipboard_video_link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/settings_store.hpp"
#include "brand/voice.hpp"
#include "commands/exports.hpp"
#include "commands/url_probe.hpp"
#include "db/articles.hpp"
#include "db/export.hpp"
#include "db/scheduled.hpp"
#include "export/social.hpp"
#include "export/website_config.hpp"
#include "export/website_send.hpp"
#include "export/wordpress.hpp"
#include "ipc/command.hpp"
#include "ipc/command_types.hpp"
#include "media/video_links.hpp"
#include "models/view.hpp"
#include "records/job.hpp"
#include "sidecar/environment.hpp"
#include "writing/article.hpp"

namespace quillory::ipc::signatures {

using std::int64_t;
using std::optional;
using std::string;
using std::vector;
using Job = records::Job;
using ArticleRecord = db::ArticleRecord;
using ExportTarget = db::ExportTarget;
using ScheduledPost = db::ScheduledPost;

// ---- application ----
inline constexpr Signature<AppInfo> kAppInfo{"app_info", kInjectsNothing, {}, "", Answer::at_once};

// ---- jobs ----
inline constexpr Signature<Job, records::NewJob> kCreateJob{"create_job", kInjectsState, {"input"}};
// The template arguments are the result type and then one type per payload argument; this command
// takes none, so its name list is empty. The items in the braces go by position, so the empty
// documentation text must be written out to reach the lane after it. Leaving off the lane, as
// create_job does, puts a call on the waiting lane, where slow commands could hold up the job
// list.
inline constexpr Signature<vector<Job>> kListJobs{
    "list_jobs", kInjectsState, {}, "", Answer::as_quick_task};
// The names in the inner braces pair by position with the types after the result type: "id" is the
// string. The result is not optional, so this command has no null answer for an id without a job.
inline constexpr Signature<Job, string> kGetJob{
    "get_job", kInjectsState, {"id"}, "", Answer::as_quick_task};
// Pause, resume, cancel and retry each answer with the Job, so the page can update its row without
// a second read. On the quick lane their bodies must not block until a running step ends.
inline constexpr Signature<Job, string> kPauseJob{
    "pause_job", kInjectsState, {"id"}, "", Answer::as_quick_task};
inline constexpr Signature<Job, string> kResumeJob{
    "resume_job", kInjectsState, {"id"}, "", Answer::as_quick_task};
inline constexpr Signature<Job, string> kCancelJob{
    "cancel_job", kInjectsState, {"id"}, "", Answer::as_quick_task};
// Each non-empty documentation text in this table begins with a space, and so does each new line
// inside one; keep to that in new entries.
inline constexpr Signature<Job, string> kRetryJob{"retry_job",
                                                  kInjectsState,
                                                  {"id"},
                                                  " \"Retry from this step\" for a failed job.",
                                                  Answer::as_quick_task};
// Unlike its neighbours this returns nothing, so the page drops the job from its own list or calls
// list_jobs again.
inline constexpr Signature<void, string> kDeleteJob{
    "delete_job", kInjectsState, {"id"}, "", Answer::as_quick_task};

// ---- settings and environment ----
inline constexpr Signature<optional<string>, string> kGetSetting{
    "get_setting",
    kInjectsState,
    {"key"},
    " Settings are stored as JSON text; the UI (de)serialises with its own schema.",
    Answer::as_quick_task};
// Both arguments are strings, so value_json carries JSON text inside a JSON string: the setting
// {"a":1} travels as "{\"a\":1}". Swapping the two names would still compile and would store the
// key as the value.
inline constexpr Signature<void, string, string> kSetSetting{
    "set_setting", kInjectsState, {"key", "value_json"}, "", Answer::as_quick_task};
// Neighbouring string literals join with nothing between them, so a text split over two lines
// needs its space at the end of the first piece, as after "disk" here.
inline constexpr Signature<sidecar::EnvironmentReport> kCheckEnvironment{
    "check_environment",
    kInjectsState,
    {},
    " First-run / repair check: are the bundled tools present and runnable, is there enough disk "
    "space?",
    Answer::as_quick_task};

// ---- AI providers and keyword translation ----
inline constexpr Signature<ai::AiSettingsView> kGetAiSettings{
    "get_ai_settings", kInjectsState, {}, "", Answer::as_quick_task};
// The result has the same type as that of get_ai_settings, so the page can replace its whole view
// after a save. No lane is given because the body reaches the keychain, which lies outside the
// database and data folder that quick bodies keep to.
inline constexpr Signature<ai::AiSettingsView, ai::ProviderConfig, optional<string>> kSaveProvider{
    "save_provider",
    kInjectsState,
    {"config", "api_key"},
    " `api_key: None` (or blank) keeps the stored key. The key goes to the OS "
    "keychain and is never returned."};
// The names pair as keyword and language with the two strings and ai_mode with the enum-like last
// type. The compiler cannot notice the two strings being swapped, so check the order here against
// the body when changing it.
inline constexpr Signature<string, string, string, records::AiMode> kTranslateKeyword{
    "translate_keyword",
    kInjectsState,
    {"keyword", "language", "ai_mode"},
    " Translates the focus keyword into the article's language before the job starts, so the "
    "writer sees the result and can\n edit it. `language` is a language code (\"en\") or name. "
    "Returns the keyword unchanged when it is already in that language."};
// Answers with the settings view as it stands after the removal, like the other commands that
// change providers.
inline constexpr Signature<ai::AiSettingsView, string> kRemoveProvider{
    "remove_provider", kInjectsState, {"id"}};
// The id is optional, so a call may name no provider at all; the body has to handle that case as
// well as an id.
inline constexpr Signature<ai::AiSettingsView, optional<string>> kSetDefaultCloudProvider{
    "set_default_cloud_provider", kInjectsState, {"id"}};
// Takes the same arguments in the same order as save_provider, so one form can feed both. A
// connection test lasts as long as the other side takes to answer, which is why it must stay off
// the quick lane.
inline constexpr Signature<ai::ConnectionTest, ai::ProviderConfig, optional<string>> kTestProvider{
    "test_provider",
    kInjectsState,
    {"config", "api_key"},
    " \"Test connection\": works on an unsaved config + key; saves nothing."};

// ---- articles ----
inline constexpr Signature<ArticleRecord, string> kGetArticle{
    "get_article", kInjectsState, {"id"}, "", Answer::as_quick_task};
// Looks the article up by its job's id, where get_article takes the article's own id; both are
// plain strings, so a mix-up compiles. The optional result lets a job without an article answer
// null as a success instead of an error.
inline constexpr Signature<optional<ArticleRecord>, string> kGetArticleForJob{
    "get_article_for_job", kInjectsState, {"job_id"}, "", Answer::as_quick_task};
// Lists summaries instead of full records; the page fetches one document with get_article when it
// needs it.
inline constexpr Signature<vector<db::ArticleSummary>> kListArticles{
    "list_articles", kInjectsState, {}, "", Answer::as_quick_task};
// The editor's document travels as JSON text inside a string, and reason may be left empty as an
// optional. Since the newest 50 revisions are kept, the 51st save pushes out the first one.
inline constexpr Signature<void, string, string, optional<string>> kSaveArticle{
    "save_article",
    kInjectsState,
    {"id", "doc_json", "reason"},
    " Saves the editor's document. Every save keeps a revision (newest 50).",
    Answer::as_quick_task};
inline constexpr Signature<string, string> kGetProjectDir{
    "get_project_dir",
    kInjectsState,
    {"job_id"},
    " Absolute path of a job's project folder. The UI joins a frame's relative path onto it and "
    "calls `convertFileSrc`.",
    Answer::as_quick_task};
// Keyed by the job's id in spite of the article in its name, as is get_article_warnings. A missing
// record arrives as null in a success value, so the page must check for it before reading a field.
inline constexpr Signature<optional<writing::Seo>, string> kGetArticleSeo{
    "get_article_seo",
    kInjectsState,
    {"job_id"},
    " SEO metadata (meta title/description, slug, keywords) written with the article; `None` for "
    "older articles.",
    Answer::as_quick_task};
// An empty list means either that nothing is wrong or that the job has not finished, or that the
// article is too old to have any; the page has to look at the job itself to tell these apart.
inline constexpr Signature<vector<string>, string> kGetArticleWarnings{
    "get_article_warnings",
    kInjectsState,
    {"job_id"},
    " What the user must know of the finished job before publishing (a part that could not be "
    "written, a step that fell back, words to avoid left in), one sentence each; empty while "
    "the job runs and for older articles.",
    Answer::as_quick_task};

// ---- video sources and clipboard ----
inline constexpr Signature<void, media::SearchPlatform, string> kOpenVideoSearch{
    "open_video_search",
    kInjectsNothing,
    {"platform", "query"},
    " Opens a search for `query` on a video platform in the user's browser. The address is built "
    "here, never taken from the UI."};
// The page sends a site value and no address text, so a new site needs a new OwnVideoSite value
// before the page can ask for it.
inline constexpr Signature<void, media::OwnVideoSite> kOpenOwnVideoPage{
    "open_own_video_page",
    kInjectsNothing,
    {"site"},
    " Opens the page where a person downloads their own video (YouTube Studio, Vimeo, Loom) in "
    "their browser."};
// Needs the app but no state. The call lasts as long as the person leaves the picker open, so on
// the quick lane it would hold up the reads that pages make on load.
inline constexpr Signature<optional<string>> kPickVideoFile{
    "pick_video_file",
    kInjectsApp,
    {},
    " Lets the person pick the video file they downloaded from their own account. `None` when "
    "they cancel."};
// Only text is required; html is optional, and both are given in one call so that they land on the
// clipboard together as two forms of the same content.
inline constexpr Signature<void, string, optional<string>> kCopyToClipboard{
    "copy_to_clipboard",
    kInjectsNothing,
    {"text", "html"},
    " Copies text to the system clipboard. With `html`, that HTML is offered as text/html beside "
    "`text` as the plain text."};
// Clipboard data on a Linux desktop comes from the program that owns it, which may be slow to
// reply, so this stays on the waiting lane although it is called often. Other clipboard content
// gives null, not an error.
inline constexpr Signature<optional<string>> kReadClipboardVideoLink{
    "read_clipboard_video_link",
    kInjectsNothing,
    {},
    " The video link on the clipboard, if there is one. Called when the window regains focus."};

// ---- custom websites and file exports ----
inline constexpr Signature<vector<ExportTarget>, optional<string>, string, exports::WebsiteConfig,
                           optional<string>>
    kSaveWebsiteTarget{"save_website_target",
                       kInjectsState,
                       {"id", "name", "config", "secret"},
                       " Creates or updates a custom website. `secret: None` keeps the stored "
                       "token or key."};
// The id is optional so that a site can be tried before it has been saved. Unlike
// save_website_target it asks for no name, and it answers with the result of the sending instead
// of the list of targets.
inline constexpr Signature<exports::SendResult, optional<string>, exports::WebsiteConfig,
                           optional<string>>
    kTestWebsiteTarget{"test_website_target",
                       kInjectsState,
                       {"id", "config", "secret"},
                       " Sends a small sample article (marked with an `X-Quillory-Test` header) "
                       "so the user can check the settings."};
// Three strings in a row: the order job, target, status is held only by this name list and the
// body. Since status is a plain string, the signature itself does not refuse other words than the
// two named.
inline constexpr Signature<exports::SendResult, string, string, string> kPublishToWebsite{
    "publish_to_website",
    kInjectsState,
    {"job_id", "target_id", "status"},
    " Publishes the article. `status` is \"draft\" (default) or \"publish\"; how the website uses "
    "it is up to the website."};
// None has two meanings here: as the layout it picks the one used last, as the result it says the
// user cancelled, which is a success and not an error. With slug "tea" and language "de",
// "hugo_multilingual" gives tea/index.de.md. Both app and state are injected, for the folder
// picker and for the stored article.
inline constexpr Signature<optional<string>, string, optional<string>> kExportMarkdownFiles{
    "export_markdown_files",
    kInjectsAppAndState,
    {"job_id", "layout"},
    " Writes the article as Markdown (with front matter) and its images into a folder the user "
    "picks, in `layout`:\n \"plain\" (`<slug>.md` and `images/`), \"hugo_bundle\" "
    "(`<slug>/index.md`), \"hugo_multilingual\" (`<slug>/index.<lang>.md`)\n or "
    "\"jekyll_post\" (`_posts/<date>-<slug>.md` and `assets/images/`); `None` uses the layout "
    "chosen last, a given one\n is remembered. Returns the folder, or `None` if the user "
    "cancelled."};
// The two-digit number keeps sorting by file name equal to reading order up to 99 pictures:
// tea-02.jpg comes before tea-10.jpg, where tea-2.jpg would come after it.
inline constexpr Signature<optional<string>, string> kExportImages{
    "export_images",
    kInjectsAppAndState,
    {"job_id"},
    " Saves every screenshot of the article into a folder the user picks (in a new sub-folder "
    "named after the article),\n named `<slug>-01.jpg`, `<slug>-02.jpg` … in reading order. "
    "Returns the folder, or `None` if the user cancelled."};
// Answers with a record instead of a bare path, so warnings reach the page along with a PDF that
// was still written. Null again means cancelled.
inline constexpr Signature<optional<commands::PdfExport>, string> kExportPdf{
    "export_pdf",
    kInjectsAppAndState,
    {"job_id"},
    " Saves the article as a PDF to a place the user picks. Returns the path with any warnings, "
    "or `None` if the user cancelled."};

// ---- local models and brand voices ----
inline constexpr Signature<models::LocalModels> kListLocalModels{
    "list_local_models", kInjectsState, {}, "", Answer::as_quick_task};
// The commands below that save, delete or set the default voice return this same type, so the page
// can take any of their answers as its new list.
inline constexpr Signature<brand::BrandVoices> kListBrandVoices{
    "list_brand_voices", kInjectsState, {}, "", Answer::as_quick_task};
// One command serves both cases, told apart by the voice's id alone. The page must send the id
// back when editing, or the edit becomes a second voice.
inline constexpr Signature<brand::BrandVoices, brand::BrandVoice> kSaveBrandVoice{
    "save_brand_voice",
    kInjectsState,
    {"voice"},
    " Creates (empty `id`) or updates a brand voice.",
    Answer::as_quick_task};
inline constexpr Signature<brand::BrandVoices, string> kDeleteBrandVoice{
    "delete_brand_voice", kInjectsState, {"id"}, "", Answer::as_quick_task};
// The id is optional, so a call can also name no voice; the body must accept that as a valid
// request.
inline constexpr Signature<brand::BrandVoices, optional<string>> kSetDefaultBrandVoice{
    "set_default_brand_voice", kInjectsState, {"id"}, "", Answer::as_quick_task};
// The answer only says that the download was started, not that it has finished. The page follows
// it by calling list_local_models, which is quick and so is not held up by slow commands.
inline constexpr Signature<void, string> kDownloadLocalModel{
    "download_local_model",
    kInjectsState,
    {"id"},
    " Starts (or resumes) a download in the background; progress shows up in "
    "`list_local_models`."};
inline constexpr Signature<void, string> kCancelLocalModelDownload{
    "cancel_local_model_download", kInjectsState, {"id"}};
inline constexpr Signature<void, string> kDeleteLocalModel{
    "delete_local_model", kInjectsState, {"id"}};
// A null id is a real choice, not a missing argument: it hands the role back to automatic
// selection. An installed model's id fixes the role to that model.
inline constexpr Signature<void, models::ModelRole, optional<string>> kSelectLocalModel{
    "select_local_model",
    kInjectsState,
    {"role", "id"},
    " Chooses which installed model a role uses (`None` = automatic: the best installed one).",
    Answer::as_quick_task};

// ---- HTML and social texts ----
inline constexpr Signature<string, string, bool> kExportArticleHtml{
    "export_article_html",
    kInjectsState,
    {"job_id", "embed_images"},
    " The article as HTML for pasting into any editor or CMS. Images are either referenced by "
    "file name or embedded in the\n HTML itself (`data:` addresses), so the pasted article shows "
    "its screenshots even without uploading files.",
    Answer::as_quick_task};
// Gives the post as one string for one platform; a page that wants posts for several platforms
// makes one call for each.
inline constexpr Signature<string, string, exports::SocialPlatform> kGenerateSocialPost{
    "generate_social_post", kInjectsState, {"job_id", "platform"}};

// ---- export targets and WordPress ----
inline constexpr Signature<vector<ExportTarget>> kListExportTargets{
    "list_export_targets", kInjectsState, {}, "", Answer::as_quick_task};
// Five arguments, of which id and app_password are optional. The three plain strings between them
// must keep the order name, address, user name, since the compiler would accept any other.
inline constexpr Signature<vector<ExportTarget>, optional<string>, string, string, string,
                           optional<string>>
    kSaveWordpressTarget{"save_wordpress_target",
                         kInjectsState,
                         {"id", "name", "base_url", "username", "app_password"},
                         " Creates or updates a WordPress site. `app_password: None` keeps the "
                         "stored password."};
// Custom websites and WordPress sites share the ExportTarget list, so this one command removes
// either kind and answers with the list afterwards.
inline constexpr Signature<vector<ExportTarget>, string> kRemoveExportTarget{
    "remove_export_target", kInjectsState, {"id"}};
// Shares its result type with test_provider, so both tests can be shown the same way. With an
// optional id, a site that has not been saved can be tested too.
inline constexpr Signature<ai::ConnectionTest, optional<string>, string, string, optional<string>>
    kTestWordpressTarget{"test_wordpress_target",
                         kInjectsState,
                         {"id", "base_url", "username", "app_password"},
                         " Checks the address and credentials of a site before (or after) "
                         "saving it."};

// Has the same argument names and order as publish_to_website but a different result type, so the
// two answers cannot be handled by the same page code unchecked.
inline constexpr Signature<exports::PublishResult, string, string, string> kPublishToWordpress{
    "publish_to_wordpress",
    kInjectsState,
    {"job_id", "target_id", "status"},
    " Publishes the article. `status` is \"draft\" (default, safest) or \"publish\"."};

// ---- source probe ----
inline constexpr Signature<commands::UrlProbe, string> kProbeUrl{
    "probe_url",
    kInjectsState,
    {"url"},
    " Validates a video URL while the user types: reachable, a real video, not a live stream. "
    "Nothing is downloaded."};

// ---- post scheduling ----
inline constexpr Signature<ScheduledPost, string, string, int64_t> kSchedulePost{
    "schedule_post",
    kInjectsState,
    {"job_id", "target_id", "run_at"},
    " Plans one article for one site."};
inline constexpr Signature<vector<ScheduledPost>> kListScheduledPosts{
    "list_scheduled_posts", kInjectsState, {}, "", Answer::as_quick_task};
// Undoing a WordPress post means reaching the site, so this can be slow and can fail; it therefore
// stays on the waiting lane, unlike delete_scheduled_post.
inline constexpr Signature<void, string> kCancelScheduledPost{
    "cancel_scheduled_post",
    kInjectsState,
    {"id"},
    " Takes a post out of the schedule. A WordPress post goes back to a draft (nothing is "
    "deleted from the site)."};
// Here id is the scheduled entry's own id, not the job's; the new time has the same type as run_at
// in schedule_post.
inline constexpr Signature<ScheduledPost, string, int64_t> kReschedulePost{
    "reschedule_post",
    kInjectsState,
    {"id", "run_at"},
    " Changes the time of a waiting post (also puts a failed one back in the queue)."};
// Returns the entry so that the page can show its state after the attempt. Sending waits on the
// network, so the command keeps off the quick lane.
inline constexpr Signature<ScheduledPost, string> kSendScheduledPostNow{
    "send_scheduled_post_now",
    kInjectsState,
    {"id"},
    " Sends a failed (or waiting) local post right now."};
// Meant for entries that are already finished; a post still waiting is taken out with
// cancel_scheduled_post, which also deals with the site.
inline constexpr Signature<void, string> kDeleteScheduledPost{
    "delete_scheduled_post",
    kInjectsState,
    {"id"},
    " Removes a finished entry from the list.",
    Answer::as_quick_task};

}  // namespace quillory::ipc::signatures

namespace quillory::ipc {

// Every command in list order, each bound to its body (app_info's among
// them); a command whose body this build lacks answers unbound_command_error.
CommandTable command_table();

}  // namespace quillory::ipc
