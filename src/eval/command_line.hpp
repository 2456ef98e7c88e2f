// The evaluation program's command line: its mode, its flags, the options
// of a new job (from flags or from a JSON file) and the fixed usage texts.
//
// read_command_line turns the arguments (program name dropped) into one
// decision: the main usage (exit 2), a fatal stop (exit 101), or the
// arguments of one mode. The first argument chooses the mode byte for byte:
// "pdf", "export", "replay", "rerun"; two or more characters beginning "--" give the
// main usage; anything else, one-character texts included, is the source of
// the main mode. Flags take the argument after them; only the first match
// counts. Unknown `--mode` and `--hide` values give local and blur, a bad
// `--words` no target (2500 for replay). "export" needs its folder, a known
// `--format` and an output (the first argument after the folder that is
// neither a flag nor a flag's value); an unknown `--layout` is refused with
// the usage, as is an unknown `--platform`. Reads the options file only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "export/article_files.hpp"
#include "export/social.hpp"
#include "records/job.hpp"

namespace quillory::eval {

// The main usage line with its line feed.
inline constexpr std::string_view kMainUsage =
    "usage: eval <url> --data <folder> [--mode local|cloud|hybrid] [--hide blur|logo|off] "
    "[--lang en] [--keyword \"...\"] [--words 2500]\n";
inline constexpr std::string_view kRerunUsage = "usage: eval rerun <data folder> <job id> [stage]";
inline constexpr std::string_view kReplayUsage = "usage: eval replay <project folder>";
inline constexpr std::string_view kPdfUsage = "usage: eval pdf <project folder> <output.pdf>";
inline constexpr std::string_view kExportUsage =
    "usage: eval export <project folder> --format md|html|pdf|pictures|social <output> "
    "[--layout plain|hugo_bundle|hugo_multilingual|jekyll_post] [--embed-pictures] "
    "[--platform linkedin|facebook|instagram|x_post|x_thread]";

inline constexpr std::string_view kDefaultDataDir = "/tmp/quillory-eval";
inline constexpr std::uint32_t kReplayDefaultWords = 2500;

// A fatal stop: "<message>" or "<message>: <error>" on standard error, exit 101.
struct EvalStop {
  std::string message;
  std::optional<std::string> error;
  std::string text() const { return error ? message + ": " + *error : message; }
  bool operator==(const EvalStop&) const = default;
};

// The value after the first argument equal to `flag`; none when there is
// no such argument or it is the last one.
std::optional<std::string> eval_flag_value(std::span<const std::string> args,
                                           std::string_view flag);

// One optional "+", then ASCII digits whose value fits 32 bits.
std::optional<std::uint32_t> parse_u32_arg(std::string_view text);

// One JobOptions object, then only spaces, tabs, line feeds and carriage
// returns; the reader's message otherwise ("trailing characters at line …").
std::expected<records::JobOptions, std::string> job_options_from_json(std::string_view text);

// The options of the main mode built from its flags alone.
records::JobOptions options_from_flags(std::span<const std::string> args);

// An options file's options with the flags that still apply: `--mode` and
// `--hide` only when they have a value; own_video always true.
records::JobOptions merge_option_flags(records::JobOptions from_file,
                                       std::span<const std::string> args);

struct MainUsage {
  bool operator==(const MainUsage&) const = default;
};
struct RunArgs {
  std::filesystem::path data_dir;
  std::string source;
  records::JobOptions options;  // normalised
  bool operator==(const RunArgs&) const = default;
};
struct RerunArgs {
  std::filesystem::path data_dir;
  std::string job_id;
  std::string stage;
  bool operator==(const RerunArgs&) const = default;
};
struct ReplayArgs {
  std::filesystem::path project_dir;
  std::uint32_t words = kReplayDefaultWords;
  bool operator==(const ReplayArgs&) const = default;
};
struct PdfArgs {
  std::filesystem::path project_dir;
  std::filesystem::path output;
  bool operator==(const PdfArgs&) const = default;
};

// What "export" writes to its output: the Markdown files into that folder
// in the layout, the HTML, the PDF or the social post as that file, the
// pictures into a new folder inside it.
enum class ExportFormat { markdown, html, pdf, pictures, social };
struct ExportArgs {
  std::filesystem::path project_dir;
  ExportFormat format = ExportFormat::markdown;
  std::filesystem::path output;
  exports::MarkdownLayout layout = exports::kDefaultMarkdownLayout;
  bool embed_pictures = false;  // the HTML's pictures as data addresses
  exports::SocialPlatform platform = exports::SocialPlatform::linkedin;
  bool operator==(const ExportArgs&) const = default;
};

using EvalCommand =
    std::variant<MainUsage, EvalStop, RunArgs, RerunArgs, ReplayArgs, PdfArgs, ExportArgs>;

EvalCommand read_command_line(std::span<const std::string> args);

}  // namespace quillory::eval
