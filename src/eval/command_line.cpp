/*
 * Sorts the raw arguments into one EvalCommand value and runs nothing itself. read_command_line
 * looks at the first argument, reads the short modes in place and hands "export" and the main mode
 * to their own readers. Named values go through eval_flag_value, which searches the whole span and
 * knows no list of flags, so each reader decides what a missing or unknown value means. The main
 * mode takes its options either from a file with two flags laid over it or from the flags alone,
 * and both ways end in jobs::normalize_job_options.
 */
#include "eval/command_line.hpp"

#include <algorithm>
#include <limits>

#include "jobs/queue.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"

namespace quillory::eval {
namespace {

using records::AiMode;
using records::HideFaces;

AiMode mode_from_text(const std::optional<std::string>& text) {
  // An empty optional equals no literal, so a missing flag reaches the same fallback as an unknown
  // word.
  if (text == "hybrid") return AiMode::hybrid;
  if (text == "cloud") return AiMode::cloud;
  return AiMode::local;
}

HideFaces hide_from_text(const std::optional<std::string>& text) {
  if (text == "logo") return HideFaces::logo;
  if (text == "off") return HideFaces::off;
  return HideFaces::blur;
}

// The argument at `index`, when there is one.
const std::string* arg_at(std::span<const std::string> args, std::size_t index) {
  // The pointer leads into the caller's span and is good only as long as those strings live.
  return index < args.size() ? &args[index] : nullptr;
}

// Needs at least one argument, because args[0] is read unchecked; read_command_line has already
// turned an empty list into the main usage.
EvalCommand read_main_mode(std::span<const std::string> args) {
  RunArgs run{.data_dir = eval_flag_value(args, "--data").value_or(std::string(kDefaultDataDir)),
              .source = args[0]};
  // With an options file, `--lang`, `--keyword` and `--words` are not looked at;
  // merge_option_flags takes over `--mode` and `--hide` alone. A file that cannot be read or
  // parsed stops the run instead of falling back to the flags.
  if (auto file = eval_flag_value(args, "--options")) {
    auto text = util::read_file_bytes(*file);
    if (!text) return EvalStop{"options file", text.error().message()};
    auto options = job_options_from_json(*text);
    if (!options) return EvalStop{"options must be a JobOptions json", options.error()};
    run.options = merge_option_flags(std::move(*options), args);
  } else {
    run.options = options_from_flags(args);
  }
  // Runs after the merge, so values that came from flags are normalised too.
  run.options = jobs::normalize_job_options(std::move(run.options));
  return run;
}

std::optional<ExportFormat> export_format(const std::optional<std::string>& text) {
  if (text == "md") return ExportFormat::markdown;
  if (text == "html") return ExportFormat::html;
  if (text == "pdf") return ExportFormat::pdf;
  if (text == "pictures") return ExportFormat::pictures;
  if (text == "social") return ExportFormat::social;
  return std::nullopt;
}

// A platform by the name the commands give it ("x_post").
std::optional<exports::SocialPlatform> social_platform(std::string_view name) {
  const auto& names = util::json::EnumNames<exports::SocialPlatform>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The index becomes the enumerator, so the names must stand in the order of the enumerators,
    // counted from zero.
    if (names[i] == name) return static_cast<exports::SocialPlatform>(i);
  }
  return std::nullopt;
}

// The first argument from `from` on that is not a flag or a flag's value
// (`--embed-pictures` takes none).
const std::string* first_plain_arg(std::span<const std::string> args, std::size_t from) {
  for (std::size_t i = from; i < args.size(); ++i) {
    if (args[i] == "--embed-pictures") continue;
    if (args[i].starts_with("--")) {
      // Every other "--" word is taken to have a value, known or not. In `export dir --format md
      // out` the search starts at `--format`, skips `md` and returns `out`. A new flag without a
      // value must be added to the test above, or the argument after it is passed over.
      ++i;
      continue;
    }
    return &args[i];
  }
  return nullptr;
}

EvalCommand read_export_mode(std::span<const std::string> args) {
  const EvalStop usage{std::string(kExportUsage), std::nullopt};
  const std::string* project = arg_at(args, 1);
  const auto format = export_format(eval_flag_value(args, "--format"));
  const std::string* output = first_plain_arg(args, 2);
  // The "--" test catches a forgotten folder: in `export --format md out` the second argument
  // would otherwise be used as the project.
  if (!project || project->starts_with("--") || !format || !output) return usage;
  ExportArgs out{.project_dir = *project, .format = *format, .output = *output};
  if (auto layout = eval_flag_value(args, "--layout")) {
    auto known = exports::markdown_layout_from_name(*layout);
    if (!known) return usage;
    out.layout = *known;
  }
  // Checked whatever the format is, so a misspelt platform also refuses a Markdown export.
  if (auto platform = eval_flag_value(args, "--platform")) {
    auto known = social_platform(*platform);
    if (!known) return usage;
    out.platform = *known;
  }
  // Searched for directly, because eval_flag_value finds nothing for a flag that stands last.
  out.embed_pictures = std::ranges::find(args, "--embed-pictures") != args.end();
  return out;
}

}  // namespace

std::optional<std::string> eval_flag_value(std::span<const std::string> args,
                                           std::string_view flag) {
  auto found = std::ranges::find(args, flag);
  if (found == args.end() || found + 1 == args.end()) return std::nullopt;
  // The next argument is taken whatever it looks like: `--keyword --hide` gives the keyword
  // "--hide".
  return *(found + 1);
}

std::optional<std::uint32_t> parse_u32_arg(std::string_view text) {
  // Only one sign is dropped: "+" alone is then empty and "++5" fails at its second plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is: it is
    // at most 4294967295 before a step and 42949672959 after it. "4294967296" is refused at its
    // last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<records::JobOptions, std::string> job_options_from_json(std::string_view text) {
  auto options = records::deserialize_job_options(text);
  if (!options) return std::unexpected(options.error().text());
  return std::move(*options);
}

records::JobOptions options_from_flags(std::span<const std::string> args) {
  const auto words = eval_flag_value(args, "--words");
  return {.ai_mode = mode_from_text(eval_flag_value(args, "--mode")),
          .format = records::ArticleFormat::long_form,
          .style = records::ArticleStyle::tutorial,
          .density = records::FrameDensity::medium,
          .output_language = eval_flag_value(args, "--lang"),
          .target_words = words ? parse_u32_arg(*words) : std::nullopt,
          .focus_keyword = eval_flag_value(args, "--keyword"),
          .skip_review = false,
          .content_type = records::ContentType::seo,
          .depth = records::Depth::fast,
          .first_person = false,
          .hide_faces = hide_from_text(eval_flag_value(args, "--hide")),
          .own_video = true,
          .ai_images = false};
}

records::JobOptions merge_option_flags(records::JobOptions from_file,
                                       std::span<const std::string> args) {
  // The flag is tested for presence first, so the file's mode stays when none is given. A present
  // but unknown word still replaces it: `--mode fast` turns a file's cloud into local.
  if (auto mode = eval_flag_value(args, "--mode")) from_file.ai_mode = mode_from_text(mode);
  if (auto hide = eval_flag_value(args, "--hide")) from_file.hide_faces = hide_from_text(hide);
  from_file.own_video = true;
  return from_file;
}

EvalCommand read_command_line(std::span<const std::string> args) {
  if (args.empty()) return MainUsage{};
  const std::string& first = args[0];
  if (first == "rerun") {
    const std::string* data = arg_at(args, 1);
    const std::string* job = arg_at(args, 2);
    if (!data || !job) return EvalStop{std::string(kRerunUsage), std::nullopt};
    const std::string* stage = arg_at(args, 3);
    // The stage is passed on as typed, without a check here; "write" stands in when it is left
    // out.
    return RerunArgs{*data, *job, stage ? *stage : "write"};
  }
  if (first == "replay") {
    const std::string* project = arg_at(args, 1);
    if (!project) return EvalStop{std::string(kReplayUsage), std::nullopt};
    const auto words = eval_flag_value(args, "--words");
    const auto target = words ? parse_u32_arg(*words) : std::nullopt;
    return ReplayArgs{*project, target.value_or(kReplayDefaultWords)};
  }
  if (first == "pdf") {
    const std::string* project = arg_at(args, 1);
    const std::string* output = arg_at(args, 2);
    if (!project || !output) return EvalStop{std::string(kPdfUsage), std::nullopt};
    return PdfArgs{*project, *output};
  }
  if (first == "export") return read_export_mode(args);
  if (first.size() >= 2 && first.starts_with("--")) return MainUsage{};
  // Reached only after the mode words were tested, so a source spelled exactly like one of them
  // never gets here.
  return read_main_mode(args);
}

}  // namespace quillory::eval
