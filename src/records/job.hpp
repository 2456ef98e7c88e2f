// The job records every subsystem passes around: a job's options and their
// seven enumerations, the request that creates a job, the job itself with
// its stage, status and source kind, and the default routing of an AI mode.
//
// Each record and enumeration is described once below (json::Record,
// json::EnumNames) and that description drives its reader and writer, so
// every module reads and writes the same forms:
// - enumerations are written as their snake_case names; reading accepts
//   exactly those names (or a single-key map {"name":null});
// - `JobOptions` is written with all 22 keys in field order, none as null;
//   reading requires only ai_mode, format, style and density, gives the
//   other fields their defaults when absent, refuses null where the field is
//   not optional and skips unknown keys; from text a repeated key fails. The
//   array form holds the values in field order; the first seven are
//   required, later ones may be left off the end;
// - `Job` is written with all 14 keys, an absent value as null, `routing`
//   in byte order of its keys. Jobs are never read from JSON.
// Pure values and functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::records {

// Where the job's model work runs.
enum class AiMode { local, hybrid, cloud };
enum class ArticleFormat { long_form, summary, bullets };
enum class ArticleStyle { tutorial, summary, opinion, listicle };
enum class FrameDensity { low, medium, high };
// The kind of text written; prompt templates receive content_type_template_name().
enum class ContentType { seo, review, how_to, listicle, course, podcast, interview, news };
// thorough: several checks per section; fast: facts taken once, then written.
enum class Depth { thorough, fast };
enum class HideFaces { off, blur, logo };

struct JobOptions {
  AiMode ai_mode = AiMode::local;
  ArticleFormat format = ArticleFormat::long_form;
  ArticleStyle style = ArticleStyle::tutorial;
  FrameDensity density = FrameDensity::medium;
  std::optional<std::string> language;         // spoken language; none = detect
  std::optional<std::string> output_language;  // article language; none = the video's
  std::optional<std::string> model;            // local model for writing tasks
  std::optional<uint32_t> target_words;        // words aimed at; none = the format's default
  std::optional<std::string> extra_instructions;
  std::optional<std::string> focus_keyword;     // none = the model picks one
  std::optional<std::string> keyword_language;  // language of focus_keyword once settled
  bool skip_review = false;                     // no final review of sections
  ContentType content_type = ContentType::seo;
  Depth depth = Depth::fast;
  bool first_person = false;  // written as the presenter's own text
  HideFaces hide_faces = HideFaces::off;
  std::optional<bool> own_video;                 // the user's answer to "is this your own video?"
  bool ai_images = false;                        // AI pictures in place of screenshots
  std::optional<std::string> screenshot_prompt;  // more things to hide in screenshots
  std::optional<std::string> brand_voice_id;
  std::optional<std::string> brand_voice;      // the voice rendered as instructions at creation
  std::vector<std::string> brand_voice_avoid;  // words the voice forbids

  bool operator==(const JobOptions&) const = default;
};

// The request that creates a job: a link or a local file path, and options.
struct NewJob {
  std::string source;
  JobOptions options;

  bool operator==(const NewJob&) const = default;
};

// The pipeline stages in execution order; the index is the stage's place.
enum class Stage {
  probe,
  download,
  subtitles,
  audio,
  transcribe,
  scenes,
  frames,
  frame_understanding,
  topics,
  outline,
  frame_matching,
  write,
  illustrate,
  assemble
};
inline constexpr size_t kStageCount = 14;

// done and cancelled are final.
enum class JobStatus { queued, running, paused, failed, done, cancelled };

enum class SourceKind { youtube, vimeo, loom, file, direct };

// Model step name -> "local", "cloud" or a provider id, keys in byte order.
using Routing = std::map<std::string, std::string>;

struct Job {
  std::string id;                         // random UUID v4, hyphenated; also the job folder's name
  std::optional<std::string> source_url;  // trimmed link or local file path
  std::optional<SourceKind> source_kind;
  std::optional<std::string> title;    // set by the probe stage
  std::optional<int64_t> duration_ms;  // set by the probe stage
  JobOptions options;
  JobStatus status = JobStatus::queued;
  std::optional<Stage> stage;        // current or last stage; none before the first and when done
  double progress = 0.0;             // over the whole job, 0.0 to 1.0
  std::optional<std::string> error;  // "stage: text" for a failed stage
  Routing routing;
  std::optional<std::string> prompt_version;  // stamped by the assemble stage
  int64_t created_at = 0;                     // Unix milliseconds
  int64_t updated_at = 0;                     // Unix milliseconds

  bool operator==(const Job&) const = default;
};

// ---- options ----

// Compact JSON text with all 22 keys in field order. Cannot fail.
std::string serialize_job_options(const JobOptions& options);
// The stored-text reader (options_json): one value, then only white space.
// Repeated keys fail; errors carry their line and column.
util::json::Read<JobOptions> deserialize_job_options(std::string_view text);

// The name prompt templates compare against: "howto" for how_to, else the value name.
std::string_view content_type_template_name(ContentType type);

// ---- stages, statuses, sources ----

// The snake_case name ("frame_understanding"), the only stored and JSON form.
std::string_view stage_name(Stage stage);
std::optional<Stage> parse_stage(std::string_view name);  // exact match, else none

std::string_view job_status_name(JobStatus status);
std::optional<JobStatus> parse_job_status(std::string_view name);  // exact match, else none

std::string_view source_kind_name(SourceKind kind);
std::optional<SourceKind> parse_source_kind(std::string_view name);  // exact match, else none

// The kind of an http(s) link: the whole link, ASCII capitals lowered, is
// searched for the YouTube (main and short-link), Vimeo and Loom domains in
// that order; the first found decides, else direct. Never gives file.
SourceKind detect_source_kind(std::string_view link);

// ---- jobs ----

// The routing a job of that mode starts with: five entries, keys
// describe_frames, outline, segment, transcribe, write.
Routing default_routing(AiMode mode);

// A queued job as the queue creates it: no title, duration, stage, error or
// prompt version; progress 0.0; the default routing of its AI mode.
Job new_job(std::string id, std::optional<std::string> source_url,
            std::optional<SourceKind> source_kind, JobOptions options, int64_t now_ms);

}  // namespace quillory::records

// ---- descriptions driving the readers and writers ----

namespace quillory::util::json {

template <>
struct EnumNames<records::AiMode> {
  static constexpr std::string_view name = "AiMode";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 3> names = {"local", "hybrid", "cloud"};
};
template <>
struct EnumNames<records::ArticleFormat> {
  static constexpr std::string_view name = "ArticleFormat";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 3> names = {"long_form", "summary", "bullets"};
};
template <>
struct EnumNames<records::ArticleStyle> {
  static constexpr std::string_view name = "ArticleStyle";
  static constexpr std::string_view doc =
      " Tone and structure of the article (DEVELOPMENT.md §1.1).";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 4> names = {"tutorial", "summary", "opinion",
                                                            "listicle"};
};
template <>
struct EnumNames<records::FrameDensity> {
  static constexpr std::string_view name = "FrameDensity";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 3> names = {"low", "medium", "high"};
};
template <>
struct EnumNames<records::ContentType> {
  static constexpr std::string_view name = "ContentType";
  static constexpr std::string_view doc =
      " What kind of text the video becomes. Each kind has its own structure (a template), its own "
      "writing rules and its own fixed blocks.";
  static constexpr std::array<std::string_view, 8> docs = {
      " A blog article optimised for a search phrase.",
      " A review of one product: what works, what does not, what it costs, who it suits.",
      " A step-by-step guide: what you need, the steps, common problems, a recap.",
      " A numbered list (\"7 ways to ...\"), one item per section.",
      " A course lesson a learner can follow step by step.",
      " Show notes of a podcast or conversation: takeaways, chapters, mentions.",
      " An interview as questions and answers, with the guest attributed.",
      " A product update or news item: what is new, known issues, price and availability."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 8> names = {
      "seo", "review", "how_to", "listicle", "course", "podcast", "interview", "news"};
};
template <>
struct EnumNames<records::Depth> {
  static constexpr std::string_view name = "Depth";
  static constexpr std::string_view doc =
      " How much work goes into an article: every section is written, reviewed, audited and edited "
      "(thorough), or all the facts are taken\n from the video once and the article is written "
      "from them in one go (fast, a fraction of the cost).";
  static constexpr std::array<std::string_view, 2> docs = {
      "",
      " The way an article is made for everyone: the facts once, the article from them (the "
      "thorough way stays in the engine)."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 2> names = {"thorough", "fast"};
};
template <>
struct EnumNames<records::HideFaces> {
  static constexpr std::string_view name = "HideFaces";
  static constexpr std::string_view doc =
      " What to do with a presenter's face (or webcam overlay) in the article's screenshots.";
  static constexpr std::array<std::string_view, 3> docs = {
      "", " Turn the face into a coarse mosaic.", " Cover it with the Quillory logo."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 3> names = {"off", "blur", "logo"};
};
template <>
struct EnumNames<records::Stage> {
  static constexpr std::string_view name = "Stage";
  static constexpr std::string_view doc =
      " Pipeline stages, in execution order (DEVELOPMENT.md §6).";
  static constexpr std::array<std::string_view, 14> docs = {
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      "",
      " Pictures made by an AI for an article whose video was not downloaded.",
      ""};
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, records::kStageCount> names = {
      "probe",          "download", "subtitles",           "audio",   "transcribe",
      "scenes",         "frames",   "frame_understanding", "topics",  "outline",
      "frame_matching", "write",    "illustrate",          "assemble"};
};
template <>
struct EnumNames<records::JobStatus> {
  static constexpr std::string_view name = "JobStatus";
  static constexpr std::string_view doc =
      " `queued → running(stage) → paused | failed | done`, plus `cancelled`.";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 6> names = {"queued", "running", "paused",
                                                            "failed", "done",    "cancelled"};
};
template <>
struct EnumNames<records::SourceKind> {
  static constexpr std::string_view name = "SourceKind";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 5> names = {"youtube", "vimeo", "loom", "file",
                                                            "direct"};
};

// The first seven fields carry no flag so the array form must hold them;
// the optional texts among them are still none when absent from an object.
template <>
struct Record<records::JobOptions> {
  static constexpr auto where = std::source_location::current();
  using O = records::JobOptions;
  static constexpr std::string_view name = "JobOptions";
  static constexpr auto fields = std::tuple{
      field("ai_mode", &O::ai_mode),
      field("format", &O::format,
            " Overall shape/length (long-form article, concise summary, bullet notes)."),
      field("style", &O::style),
      field("density", &O::density),
      field("language", &O::language,
            " Language spoken in the video, forced for transcription; `None` = auto-detect."),
      field("output_language", &O::output_language,
            " Language the article is written in; `None` = same as the video. Translation happens "
            "while writing (§7.1)."),
      field("model", &O::model, " Model chosen in the UI for local writing tasks."),
      field("target_words", &O::target_words, kAbsentDefault,
            " Approximate article length in words, chosen by the user. `None` = the default for "
            "the format."),
      field("extra_instructions", &O::extra_instructions, kAbsentDefault,
            " The user's own instructions for the writing (\"write for beginners\", \"mention our "
            "free trial once\")."),
      field("focus_keyword", &O::focus_keyword, kAbsentDefault,
            " The search phrase to build the article around; `None` = the model chooses one from "
            "the video."),
      field("keyword_language", &O::keyword_language, kAbsentDefault,
            " The language `focus_keyword` is known to be in (set by the UI after it translated "
            "the keyword); `None` = not checked."),
      field("skip_review", &O::skip_review, kAbsentDefault,
            " Skips the final review of every section (for tests and quick trial runs); a normal "
            "job always reviews."),
      field("content_type", &O::content_type, kAbsentDefault,
            " The kind of text to write (blog, review, course, podcast summary)."),
      field("depth", &O::depth, kAbsentDefault,
            " Thorough (every section is checked several times) or fast (the facts are taken from "
            "the video once, the article is written from them)."),
      field(
          "first_person", &O::first_person, kAbsentDefault,
          " Written as the presenter's own text (\"I tried it\"): for the presenter's own videos."),
      field("hide_faces", &O::hide_faces, kAbsentDefault),
      field("own_video", &O::own_video, kAbsentDefault,
            " \"Is this your own video?\" Yes: the video file (imported or downloaded) is used and "
            "the article takes its screenshots from it.\n No: a link that is never downloaded; the "
            "text comes from its captions and an AI makes the pictures."),
      field("ai_images", &O::ai_images, kAbsentDefault,
            " For an own video: have an AI make the article's pictures instead of taking "
            "screenshots from the video (no screenshots at all)."),
      field("screenshot_prompt", &O::screenshot_prompt, kAbsentDefault,
            " Extra things to hide in screenshots (\"blur the email address in the top right\")."),
      field("brand_voice_id", &O::brand_voice_id, kAbsentDefault,
            " The saved brand voice to write in (chosen in the UI)."),
      field("brand_voice", &O::brand_voice, kAbsentDefault,
            " Snapshot of that voice as instructions, filled in when the job is created so the "
            "article stays reproducible."),
      field("brand_voice_avoid", &O::brand_voice_avoid, kAbsentDefault,
            " Words the voice forbids, snapshotted with it; the output is checked against them."),
  };
};

template <>
struct Record<records::NewJob> {
  static constexpr auto where = std::source_location::current();
  static constexpr std::string_view name = "NewJob";
  static constexpr auto fields = std::tuple{field("source", &records::NewJob::source),
                                            field("options", &records::NewJob::options)};
};

template <>
struct Record<records::Job> {
  static constexpr auto where = std::source_location::current();
  using J = records::Job;
  static constexpr std::string_view name = "Job";
  static constexpr auto fields = std::tuple{
      field("id", &J::id),
      field("source_url", &J::source_url),
      field("source_kind", &J::source_kind),
      field("title", &J::title),
      field("duration_ms", &J::duration_ms),
      field("options", &J::options),
      field("status", &J::status),
      field("stage", &J::stage),
      field("progress", &J::progress, " Overall progress, 0.0–1.0."),
      field("error", &J::error),
      field("routing", &J::routing),
      field("prompt_version", &J::prompt_version),
      field("created_at", &J::created_at),
      field("updated_at", &J::updated_at),
  };
};

}  // namespace quillory::util::json
