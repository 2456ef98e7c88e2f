// One whole `eval` run on the ten-minute talk (tests/fixtures/talk10.sh),
// or with --minutes 60 on the one-hour talk (tests/fixtures/talk60.sh, the
// same talk at 640 x 360 six times over), while the speech and language
// servers answer at once, and how its time divides between the programs and
// model calls it waits for and the project's own work.
//
// Each run gets a throw-away folder, removed at the end, holding:
//   - a data folder with a migrated database whose "ai" setting names the
//     scripted model server (in this process, on 127.0.0.1, echo answers,
//     no delay, vision on) as the default cloud provider, without a key,
//     taking as many requests at once as a provider elsewhere does;
//   - the speech model file, holding the whisper stand-in's scenario: the
//     talk's sentences at a speaker's pace over a five-minute piece (the
//     speech stage sends the audio in two such pieces, so the transcript
//     covers the ten minutes with about 1500 words), records timed;
//   - a program folder with a copy of eval, bench_timed_exec copied under
//     the names ffmpeg, ffprobe and yt-dlp (each run of them is recorded
//     with its start and end) and links to the stand-in servers.
// Then `eval <video> --data <folder> --mode cloud` runs as a child with a
// time-out of its own. With --link the video is served by the loopback
// video page (without captions, so the speech is still recognised) and
// given as a link, so yt-dlp downloads it. A run that does not end with
// "done  100%", exit status 0 and an article row stops the bench with eval's
// "FAILED: …" line (or the reason).
//
// The report, per run and as the median of the runs: eval's wall time; the
// job's run time from its row (created_at to the updated_at of done, so the
// 5 s status poll falls outside it); for ffmpeg, ffprobe and yt-dlp their
// runs (version probes included) and their time; the model calls (requests
// to the scripted server and the speech stand-in, from arrival to the last
// byte sent) with their count and time; "outside the project", the union of
// all those intervals; the project's own time (run time minus outside) and
// its share of the run time; eval's USAGE section. Every time is on the
// monotonic clock, cut to the job's run, and a union, so work that runs at
// once (frame descriptions in parallel, ffmpeg under yt-dlp) counts once.
// Beside them: one full decode of the same video (`ffmpeg -i video -f null
// -`), timed right before and right after eval in the same run, their mean
// as "one decode pass" and ffmpeg's time divided by it, so that the ratio
// holds on a busy machine; and eval's peak memory, its VmHWM, read from
// /proc every 20 ms while it runs (eval alone, not the programs it starts).
// With --heaptrack FILE eval runs under heaptrack (its times and peak then
// count heaptrack's own work too), which writes its record to FILE. With
// --timeline each run also lists, from the job's start, every program run
// and model call (start and length) and each stage's end (its marker's time),
// to see where the project's own time lies.
// With --video shelf the job is the scripted how-to instead (the scenario
// "shelf" of tests/peers/scenario, seven minutes, or with --minutes 42 the
// same video six times over, its speech six times too): the scripted server
// answers from the scenario where a reply fits and with the echo elsewhere,
// and the job runs in the depth --depth names (thorough by default; the
// talk takes eval's own default unless --depth is given). --latency MS
// makes the server answer every request MS milliseconds late (as a cloud
// model does), --tokens-per-second N makes it write each reply's tokens at
// that pace after that. Each run then also reports the model calls, the
// rounds they came in (calls that overlap in time count as one round, so
// the job's time is about its rounds times one call's latency), the repair
// turns, and the prompt text sent divided by the transcript's text, in all
// and by schema name; the runs end with the minimum, median and maximum of
// the job's time, the rounds, the calls and that ratio. With --requests FILE
// the scripted server keeps every request of the last run in FILE, one JSON
// line each ({"name", "body"}, the record of tests/peers/scripted_model.hpp).
// Nothing here is asserted about speed.
//
// Build and run (eval's key store is the Secret Service, so the run gets a
// session bus and an unlocked keyring of its own in a throw-away folder, as
// scripts/test does):
//
//   cmake --build build --target benchmarks
//   keyring=$(mktemp -d)
//   XDG_DATA_HOME="$keyring" dbus-run-session -- sh -c 'echo -n quillory-bench |
//     gnome-keyring-daemon --unlock --components=secrets >/dev/null;
//     build/bench/bench_eval_e2e [--link] [--runs N] [--minutes 10|60]
//       [--heaptrack FILE] [--timeline] [--depth fast|thorough]
//       [--video shelf [--minutes 7|42]] [--latency MS] [--tokens-per-second N]
//       [--requests FILE]'
//
// The figures of the model calls, at both lengths and depths, three runs
// each, a cloud model answering after 2 s:
//   for m in 7 42; do for d in fast thorough; do
//     build/bench/bench_eval_e2e --video shelf --minutes $m --depth $d --runs 3 --latency 2000
//   done; done
//   rm -rf "$keyring"
//
// Every server it starts listens on 127.0.0.1 only.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/config.hpp"
#include "ai/settings_store.hpp"
#include "db/articles.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/folder.hpp"
#include "media/transcript_file.hpp"
#include "model_calls.hpp"
#include "peers/review_scenario.hpp"
#include "peers/scripted_model.hpp"
#include "peers/video_page.hpp"
#include "pipeline/common/proc.hpp"
#include "records/job.hpp"
#include "support/eval_result_lines.hpp"
#include "support/scenario_checks.hpp"
#include "support/temp_dir.hpp"
#include "util/cancel.hpp"
#include "util/json_codec.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillory;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

const fs::path kEval = EVAL_PROGRAM;
const fs::path kStandins = STANDIN_DIR;
const fs::path kTimedExec = TIMED_EXEC;
constexpr std::chrono::minutes kRunLimit{30};
constexpr std::string_view kUsage =
    "usage: bench_eval_e2e [--link] [--runs N] [--minutes 10|60] [--heaptrack FILE] "
    "[--timeline] [--depth fast|thorough] [--video shelf [--minutes 7|42]] [--latency MS] "
    "[--tokens-per-second N] [--requests FILE]\n";
const fs::path kSystemFfmpeg = "/usr/bin/ffmpeg";
const fs::path kHeaptrack = "/usr/bin/heaptrack";
constexpr std::string_view kRecordVariable = "QUILLORY_BENCH_EXEC_RECORD";
constexpr std::string_view kPrograms[] = {"ffmpeg", "ffprobe", "yt-dlp"};

// The sentences tests/fixtures/talk10.sh speaks.
constexpr std::string_view kSentences[] = {
    "Welcome to the kitchen. Today we bake a simple loaf of bread.",
    "Flour, water, salt and yeast are all the dough needs.",
    "Mix the flour with warm water until no dry patches remain.",
    "Let the dough rest for twenty minutes before you add the salt.",
    "Knead it on the table until it feels smooth and springs back.",
    "Cover the bowl and leave the dough to rise for one hour.",
    "Press the air out gently and shape the dough into a tight ball.",
    "Heat the oven with a heavy pot inside it for half an hour.",
    "Cut a shallow line across the top so the loaf can open.",
    "Bake it with the lid on first, then without it until the crust is brown.",
    "Tap the bottom of the loaf: a hollow sound means it is done.",
    "Let it cool on a rack for an hour before you slice it.",
    "Strong bread flour holds more water and gives a chewier crumb.",
    "Weigh the water, because cups measure it far less exactly.",
    "Dry yeast wakes up faster when the water feels like a warm bath.",
    "A wet dough sticks to your hands, so wet them before you fold it.",
    "Fold the dough over itself four times during the first rise.",
    "A cold kitchen slows the rise, so give the dough more time there.",
    "Dust the basket with rice flour so the loaf comes out cleanly.",
    "Steam in the first minutes keeps the crust soft while the loaf grows.",
    "A pale crust usually means the oven was not hot enough.",
    "Wrap the cooled loaf in a cloth to keep the crust crisp.",
    "Slices freeze well and toast straight from the freezer.",
    "Next time, try adding a handful of seeds to the dough.",
};

struct Options {
  bool link = false;
  int runs = 1;
  int minutes = 0;                    // talk: 10 (talk10.mp4) or 60 (talk60.mp4); shelf: 7 or 42
  std::optional<fs::path> heaptrack;  // run eval under heaptrack, recording here
  bool timeline = false;              // print each run's stage ends and program runs
  bool shelf = false;                 // the scripted how-to instead of the talk
  std::optional<std::string> depth;   // "fast" or "thorough"; none: eval's default (talk)
  int latency_ms = 0;                 // every model reply this late
  int tokens_per_second = 0;          // then written at this pace; 0: at once
  std::optional<fs::path> requests;   // the scripted server's record of the last run goes here
};

// The minutes the video's fixture lasts are one of its two lengths.
bool valid_length(const Options& o) {
  return o.shelf ? (o.minutes == 7 || o.minutes == 42) : (o.minutes == 10 || o.minutes == 60);
}

bool read_count(std::string_view text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Options> read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--link") {
      options.link = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      if (!read_count(argv[++i], options.runs) || options.runs < 1) return std::nullopt;
    } else if (arg == "--timeline") {
      options.timeline = true;
    } else if (arg == "--heaptrack" && i + 1 < argc) {
      options.heaptrack = fs::absolute(argv[++i]);
    } else if (arg == "--minutes" && i + 1 < argc) {
      if (!read_count(argv[++i], options.minutes)) return std::nullopt;
    } else if (arg == "--video" && i + 1 < argc && std::string_view(argv[i + 1]) == "shelf") {
      options.shelf = true;
      ++i;
    } else if (arg == "--depth" && i + 1 < argc) {
      options.depth = argv[++i];
      if (options.depth != "fast" && options.depth != "thorough") return std::nullopt;
    } else if (arg == "--latency" && i + 1 < argc) {
      if (!read_count(argv[++i], options.latency_ms) || options.latency_ms < 0) return std::nullopt;
    } else if (arg == "--requests" && i + 1 < argc) {
      options.requests = fs::absolute(argv[++i]);
    } else if (arg == "--tokens-per-second" && i + 1 < argc) {
      if (!read_count(argv[++i], options.tokens_per_second) || options.tokens_per_second < 1)
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (options.minutes == 0) options.minutes = options.shelf ? 7 : 10;
  if (options.shelf && !options.depth) options.depth = "thorough";
  if (!valid_length(options)) return std::nullopt;
  return options;
}

// An interval on the monotonic clock, in nanoseconds.
struct Span {
  int64_t start = 0;
  int64_t end = 0;
};

int64_t ns_of(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The length of the union of `spans` cut to `window`.
int64_t union_within(std::vector<Span> spans, Span window) {
  for (Span& s : spans) {
    s.start = std::max(s.start, window.start);
    s.end = std::min(s.end, window.end);
  }
  std::erase_if(spans, [](const Span& s) { return s.end <= s.start; });
  std::ranges::sort(spans, {}, &Span::start);
  int64_t total = 0;
  std::optional<Span> open;
  for (const Span& s : spans) {
    if (open && s.start <= open->end) {
      open->end = std::max(open->end, s.end);
      continue;
    }
    if (open) total += open->end - open->start;
    open = s;
  }
  if (open) total += open->end - open->start;
  return total;
}

// The speech stand-in's scenario: the sentences in turn at a brisk
// speaker's 180 words a minute, with a short pause after each, from 0.5 s
// to at most 288 s, so that every segment lies inside each five-minute
// piece.
json speech_scenario(const fs::path& record) {
  constexpr double kWordsPerSecond = 3.0, kPause = 0.3, kPieceEnd = 288.0;
  json segments = json::array();
  double at = 0.5;
  for (std::size_t i = 0;; ++i) {
    const std::string_view text = kSentences[i % std::size(kSentences)];
    const auto words = std::ranges::count(text, ' ') + 1;
    const double end = at + static_cast<double>(words) / kWordsPerSecond;
    if (end > kPieceEnd) break;
    segments.push_back({{"text", fmt::format(" {}", text)}, {"start", at}, {"end", end}});
    at = end + kPause;
  }
  return {{"segments", segments}, {"record", record.string()}, {"record_times", true}};
}

// The how-to's speech `times` times in a row, timed and recorded as the
// talk's is.
json shelf_speech(const peers::ReviewScenario& scenario, int times, const fs::path& record) {
  json speech = scenario.video().speech_scenario();
  const double length = static_cast<double>(scenario.video().duration_ms) / 1000;
  json segments = json::array();
  for (int k = 0; k < times; ++k) {
    for (json segment : speech["segments"]) {
      segment["start"] = segment["start"].get<double>() + k * length;
      segment["end"] = segment["end"].get<double>() + k * length;
      segments.push_back(std::move(segment));
    }
  }
  speech["segments"] = std::move(segments);
  speech["record"] = record.string();
  speech["record_times"] = true;
  return speech;
}

// Copies eval and the wrapper, links the stand-ins.
void make_program_folder(const fs::path& bin) {
  fs::create_directories(bin);
  fs::copy_file(kEval, bin / "eval");
  for (std::string_view name : kPrograms) fs::copy_file(kTimedExec, bin / name);
  for (const char* name : {"whisper-server", "llama-server"})
    fs::create_symlink(kStandins / name, bin / name);
}

// What one run measured.
struct Measures {
  double wall = 0;  // seconds
  double run = 0;
  std::map<std::string, std::pair<std::size_t, double>, std::less<>> programs;  // runs, seconds
  std::size_t model_requests = 0;
  double model = 0;
  double outside = 0;
  double decode = 0;             // seconds of one full decode of the video
  double ffmpeg_per_decode = 0;  // ffmpeg's time in the job / decode, within the run
  double peak_mb = 0;            // eval's VmHWM, in MiB
  double child_peak_mb = 0;      // the largest program run's peak resident size, in MiB
  std::string child_peak_role;   // what that run did
  double stills = 0;             // seconds of the still batches, one after another
  std::size_t still_runs = 0;
  std::vector<std::string> usage;     // eval's USAGE section, as printed
  std::vector<std::string> timeline;  // with --timeline: events from the job's start
  bench::CallFigures calls;           // the scripted server's requests
  uint64_t transcript_chars = 0;      // the job's transcript text
  double prompt_ratio() const {
    return transcript_chars > 0
               ? static_cast<double>(calls.prompt_chars) / static_cast<double>(transcript_chars)
               : 0.0;
  }
};

double seconds(int64_t ns) { return static_cast<double>(ns) / 1e9; }

struct Failure {
  std::string text;
};

// Where one run keeps its files, all inside its throw-away folder.
struct RunFolder {
  explicit RunFolder(const fs::path& top)
      : data(top / "data"),
        bin(top / "bin"),
        video(top / "talk.mp4"),
        exec_record(top / "programs.txt"),
        speech_record(top / "speech.jsonl"),
        job_options(top / "options.json") {}
  fs::path data, bin, video;
  fs::path exec_record;    // the wrappers' runs
  fs::path speech_record;  // the speech stand-in's timed requests
  fs::path job_options;    // the job's options, when the run sets them
};

// One program run the wrappers recorded.
struct ProgramRun {
  std::string name;
  Span span;
  long peak_kib = 0;  // its largest resident size
  std::string role;   // "stills", "scenes", "audio" or "-"
};

std::vector<ProgramRun> read_exec_record(const fs::path& path) {
  std::vector<ProgramRun> runs;
  std::ifstream in(path);
  ProgramRun run;
  while (in >> run.name >> run.span.start >> run.span.end >> run.peak_kib >> run.role)
    runs.push_back(run);
  return runs;
}

std::vector<Span> read_speech_record(const fs::path& path) {
  std::vector<Span> spans;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const json j = json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("start_ns") && j.contains("end_ns"))
      spans.push_back({j["start_ns"].get<int64_t>(), j["end_ns"].get<int64_t>()});
  }
  return spans;
}

// The USAGE section: the lines after "USAGE" up to "PROJECT_DIR=".
std::vector<std::string> usage_section(const std::vector<std::string>& lines) {
  std::vector<std::string> usage;
  auto it = std::ranges::find(lines, "USAGE");
  if (it == lines.end()) return usage;
  for (++it; it != lines.end() && !it->starts_with("PROJECT_DIR="); ++it) usage.push_back(*it);
  return usage;
}

// Why a finished eval run does not count; none when it ended done.
std::optional<Failure> run_failure(const pipeline::ProcessOutput& out,
                                   const std::vector<std::string>& lines) {
  const auto failed =
      std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("FAILED: "); });
  if (failed != lines.end()) return Failure{*failed};
  if (!out.success || std::ranges::find(lines, "done  100%") == lines.end())
    return Failure{fmt::format("eval ended with status {} and no \"done  100%\" line: {}",
                               out.code ? std::to_string(*out.code) : "(a signal)",
                               out.stderr_tail)};
  return std::nullopt;
}

// Runs eval as a child; its output, or why it could not run.
// With `heaptrack` set, eval runs under heaptrack, its record written there.
std::expected<pipeline::ProcessOutput, Failure> run_eval(const fs::path& bin,
                                                         std::vector<std::string> args,
                                                         const std::optional<fs::path>& heaptrack) {
  const auto deadline = Clock::now() + kRunLimit;
  const util::CancelToken limit([deadline] { return Clock::now() > deadline; });
  fs::path program = bin / "eval";
  if (heaptrack) {
    args.insert(args.begin(), {"-o", heaptrack->string(), program.string()});
    program = kHeaptrack;
  }
  auto ran = pipeline::run_process(
      {program, std::move(args), pipeline::CaptureStdout::yes},
      [](std::string_view line) {
        // Its progress, without the log and the usage lines.
        if (testing::is_result_line(line) && !line.empty() && !line.starts_with("  "))
          fmt::print(stderr, "  eval: {}\n", line);
      },
      limit);
  if (!ran) return std::unexpected(Failure{fmt::format("eval: {}", ran.error().text())});
  return *ran;
}

// The job's options as eval reads them: the scenario's, or the defaults in
// cloud mode, in the depth the options name.
std::string job_options_text(const Options& options) {
  if (options.shelf)
    return testing::scenario_job_options({"shelf", "en", options.depth->c_str(), "how_to"});
  json out = json::parse(util::json::to_json(records::JobOptions{}));
  out["ai_mode"] = "cloud";
  out["depth"] = *options.depth;
  return out.dump();
}

// The speech stand-in's scenario and the video's fixture file.
std::pair<json, std::string> run_media(const Options& options, const RunFolder& f,
                                       const peers::ReviewScenario* scenario) {
  if (!scenario)
    return {speech_scenario(f.speech_record), fmt::format("talk{}.mp4", options.minutes)};
  return {shelf_speech(*scenario, options.minutes == 42 ? 6 : 1, f.speech_record),
          options.minutes == 42 ? "shelf42.mp4" : "shelf_video.mp4"};
}

// The run's folder: the data folder with its settings and speech scenario,
// the program folder, the video and the job's options.
std::expected<void, Failure> prepare_run(const RunFolder& f, const std::string& models_url,
                                         const Options& options,
                                         const peers::ReviewScenario* scenario) {
  fs::create_directories(f.data);
  fs::permissions(f.data, fs::perms::owner_all);
  make_program_folder(f.bin);
  auto pool = db::open_database(f.data / "quillory.db");
  if (!pool) return std::unexpected(Failure{"database: " + pool.error().text()});
  // Served from this computer, but measured as a provider elsewhere takes requests.
  ai::AiSettings settings = peers::scripted_provider_settings(models_url);
  settings.providers.front().parallel_calls = ai::kCloudParallelCalls;
  if (auto saved = ai::save_ai_settings(*pool, settings); !saved)
    return std::unexpected(Failure{"settings: " + saved.error().text()});
  const auto [speech, fixture] = run_media(options, f, scenario);
  testing::write_file(f.data / "models" / "whisper" / "ggml-base.bin", speech.dump());
  fs::copy_file(testing::fixture_file(fixture), f.video);
  if (options.depth) testing::write_file(f.job_options, job_options_text(options));
  return {};
}

// The transcript's text in Unicode scalar values; 0 when it cannot be read.
uint64_t transcript_chars(const fs::path& job_dir) {
  auto transcript = media::load_transcript(job_dir);
  if (!transcript) return 0;
  uint64_t chars = 0;
  for (const media::Segment& s : transcript->segments)
    chars += static_cast<uint64_t>(std::ranges::count_if(
        s.text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  return chars;
}

// The scripted server for the run: the scenario's replies where they fit,
// the echo elsewhere, at the options' latency and pace.
peers::ScriptedModelOptions server_options(const Options& options,
                                           std::shared_ptr<const peers::ReviewScenario> scenario) {
  peers::ScriptedModelOptions out{.mode = peers::ScriptMode::echo,
                                  .delay = std::chrono::milliseconds(options.latency_ms),
                                  .scenario = std::move(scenario)};
  if (options.tokens_per_second > 0) out.tokens_per_second = options.tokens_per_second;
  if (options.requests) {
    std::error_code ec;
    fs::remove(*options.requests, ec);  // the record then holds the last run only
    out.record = *options.requests;
  }
  return out;
}

// The job's run on the monotonic clock, once it ended done with its article.
std::expected<Span, Failure> job_window(const RunFolder& f, const std::string& job_id,
                                        int64_t wall_minus_monotonic) {
  auto pool = db::open_database(f.data / "quillory.db");
  if (!pool) return std::unexpected(Failure{"database: " + pool.error().text()});
  auto job = db::fetch_job(*pool, job_id);
  if (!job || job->status != records::JobStatus::done)
    return std::unexpected(Failure{"the job's row is not done"});
  auto article = db::fetch_article_for_job(*pool, job_id);
  if (!article || !*article) return std::unexpected(Failure{"the job has no article row"});
  // The row's Unix milliseconds onto the monotonic clock.
  return Span{job->created_at * 1'000'000 - wall_minus_monotonic,
              job->updated_at * 1'000'000 - wall_minus_monotonic};
}

// The programs' runs and the model calls, within the job's run.
void add_outside_time(const RunFolder& f, const std::vector<peers::Exchange>& model_exchanges,
                      Span window, Measures& m) {
  std::vector<Span> outside;
  std::map<std::string, std::vector<Span>, std::less<>> by_program;
  for (std::string_view name : kPrograms) by_program[std::string(name)];
  for (const ProgramRun& run : read_exec_record(f.exec_record)) {
    by_program[run.name].push_back(run.span);
    outside.push_back(run.span);
    if (static_cast<double>(run.peak_kib) / 1024 > m.child_peak_mb) {
      m.child_peak_mb = static_cast<double>(run.peak_kib) / 1024;
      m.child_peak_role = run.name + " " + run.role;
    }
    if (run.role != "stills") continue;
    m.stills += seconds(run.span.end - run.span.start);
    ++m.still_runs;
  }
  for (const auto& [name, spans] : by_program)
    m.programs[name] = {spans.size(), seconds(union_within(spans, window))};
  std::vector<Span> model = read_speech_record(f.speech_record);
  for (const peers::Exchange& e : model_exchanges)
    model.push_back({ns_of(e.arrived), ns_of(e.sent)});
  m.model_requests = model.size();
  m.model = seconds(union_within(model, window));
  outside.insert(outside.end(), model.begin(), model.end());
  m.outside = seconds(union_within(outside, window));
}

// The job's stage ends (its stage markers' times) and every program run and
// model call, from the job's start, in order of time.
std::vector<std::string> job_timeline(const RunFolder& f, const std::string& job_id,
                                      const std::vector<peers::Exchange>& model_exchanges,
                                      Span window, int64_t wall_minus_monotonic) {
  std::vector<std::pair<int64_t, std::string>> events;
  auto add_span = [&](std::string_view what, Span s) {
    events.emplace_back(
        s.start, fmt::format("{:>9.3f} s  {:<14}{:8.3f} s", seconds(s.start - window.start), what,
                             seconds(s.end - s.start)));
  };
  for (const ProgramRun& run : read_exec_record(f.exec_record)) add_span(run.name, run.span);
  for (const Span& s : read_speech_record(f.speech_record)) add_span("speech call", s);
  for (const peers::Exchange& e : model_exchanges) {
    const std::string name = peers::ScriptedRequest::from_body(e.body).name;
    add_span(name.empty() ? "model call" : name, {ns_of(e.arrived), ns_of(e.sent)});
  }
  const fs::path job_dir = f.data / "projects" / job_id;
  for (std::size_t i = 0; i < records::kStageCount; ++i) {
    const auto stage = static_cast<records::Stage>(i);
    std::error_code ec;
    const auto written = fs::last_write_time(jobs::stage_marker_path(job_dir, stage), ec);
    if (ec) continue;
    const int64_t at = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::file_clock::to_sys(written).time_since_epoch())
                           .count() -
                       wall_minus_monotonic;
    events.emplace_back(at, fmt::format("{:>9.3f} s  end of {}", seconds(at - window.start),
                                        records::stage_name(stage)));
  }
  std::ranges::stable_sort(events, {}, &std::pair<int64_t, std::string>::first);
  std::vector<std::string> lines;
  for (auto& [at, text] : events) lines.push_back(std::move(text));
  return lines;
}

// The seconds of one full decode of `video`, picture and sound, to nothing.
std::expected<double, Failure> decode_seconds(const fs::path& video) {
  const auto started = Clock::now();
  auto ran = pipeline::run_process({kSystemFfmpeg,
                                    {"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error",
                                     "-i", "file:" + video.string(), "-f", "null", "-"},
                                    pipeline::CaptureStdout::no},
                                   {}, util::CancelToken());
  const double took = std::chrono::duration<double>(Clock::now() - started).count();
  if (!ran) return std::unexpected(Failure{"decode pass: " + ran.error().text()});
  if (!ran->success) return std::unexpected(Failure{"decode pass failed: " + ran->stderr_tail});
  return took;
}

// The VmHWM line of /proc/<pid>/status in KiB; 0 when it cannot be read.
int64_t high_water_kib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::strtoll(line.c_str() + 6, nullptr, 10);
  return 0;
}

// The process running `program` (by its absolute path), if any.
std::optional<pid_t> find_process(const fs::path& program) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::error_code link_ec;
    if (fs::read_symlink(entry.path() / "exe", link_ec) == program)
      return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

// Follows the peak memory of the one process running `program` until
// stopped; VmHWM only grows, so its last reading is the peak up to then.
class PeakWatcher {
 public:
  explicit PeakWatcher(fs::path program)
      : thread_([this, program = std::move(program)](std::stop_token stop) {
          std::optional<pid_t> pid;
          while (!stop.stop_requested()) {
            if (!pid) pid = find_process(program);
            if (pid) peak_kib_ = std::max<int64_t>(peak_kib_, high_water_kib(*pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  // MiB; only after stop().
  double peak_mb() const { return static_cast<double>(peak_kib_) / 1024; }
  void stop() {
    thread_.request_stop();
    thread_.join();
  }

 private:
  int64_t peak_kib_ = 0;  // written by the thread until stop()
  std::jthread thread_;
};

// One run in a fresh folder.
std::expected<Measures, Failure> measure_run(const Options& options) {
  const testing::TempDir dir;
  const RunFolder f{dir.path()};
  const auto scenario = options.shelf ? std::make_shared<const peers::ReviewScenario>(
                                            peers::ReviewScenario::named("shelf", "en"))
                                      : nullptr;
  peers::ScriptedModelServer models(server_options(options, scenario));
  if (auto ready = prepare_run(f, models.base_url(), options, scenario.get()); !ready)
    return std::unexpected(ready.error());
  std::unique_ptr<peers::VideoPageServer> page;
  std::string source = f.video.string();
  if (options.link) {
    page = std::make_unique<peers::VideoPageServer>(testing::read_file(f.video), "WEBVTT\n");
    source = page->page_url();
  }

  auto decode_before = decode_seconds(f.video);
  if (!decode_before) return std::unexpected(decode_before.error());

  ::setenv(kRecordVariable.data(), f.exec_record.c_str(), 1);
  PeakWatcher watcher(fs::absolute(f.bin / "eval"));
  const int64_t wall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  const auto started = Clock::now();
  std::vector<std::string> args{source, "--data", f.data.string(), "--mode", "cloud"};
  if (options.depth) args.insert(args.end(), {"--options", f.job_options.string()});
  auto out = run_eval(f.bin, std::move(args), options.heaptrack);
  const auto ended = Clock::now();
  watcher.stop();
  ::unsetenv(kRecordVariable.data());
  if (!out) return std::unexpected(out.error());
  auto decode_after = decode_seconds(f.video);
  if (!decode_after) return std::unexpected(decode_after.error());
  const auto lines = testing::result_lines(testing::output_lines(out->stdout_text));
  if (auto failure = run_failure(*out, lines)) return std::unexpected(*failure);
  if (lines.empty() || !lines[0].starts_with("JOB="))
    return std::unexpected(Failure{"eval printed no \"JOB=\" line"});
  auto window = job_window(f, lines[0].substr(4), wall_ns - ns_of(started));
  if (!window) return std::unexpected(window.error());

  Measures m;
  m.wall = std::chrono::duration<double>(ended - started).count();
  m.run = seconds(window->end - window->start);
  add_outside_time(f, models.fake().server().exchanges(), *window, m);
  m.decode = (*decode_before + *decode_after) / 2;
  m.ffmpeg_per_decode = m.programs["ffmpeg"].second / m.decode;
  m.peak_mb = watcher.peak_mb();
  m.usage = usage_section(lines);
  m.calls = bench::call_figures(models.requests(), models.fake().server().exchanges());
  m.transcript_chars = transcript_chars(f.data / "projects" / lines[0].substr(4));
  if (options.timeline)
    m.timeline = job_timeline(f, lines[0].substr(4), models.fake().server().exchanges(), *window,
                              wall_ns - ns_of(started));
  return m;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// One report line: the label, the seconds, and what follows them.
void print_line(std::string_view label, double seconds_, std::string_view rest = "") {
  fmt::print("  {:<30}{:10.3f} s{}\n", label, seconds_, rest);
}

void print_report(const Measures& m) {
  print_line("eval wall time", m.wall);
  print_line("job run time (database)", m.run);
  for (const auto& [name, runs] : m.programs)
    print_line(name, runs.second, fmt::format("  {:5} runs", runs.first));
  print_line("model calls", m.model, fmt::format("  {:5} requests", m.model_requests));
  print_line("outside the project (union)", m.outside);
  print_line("project's own", m.run - m.outside,
             fmt::format("  share {:.3f}", m.run > 0 ? (m.run - m.outside) / m.run : 0.0));
  print_line("one decode pass", m.decode,
             fmt::format("  ffmpeg / decode {:.2f}", m.ffmpeg_per_decode));
  fmt::print("  {:<30}{:10.1f} MiB\n", "eval peak memory (VmHWM)", m.peak_mb);
  fmt::print("  {:<30}{:10.1f} MiB  {}\n", "largest program's peak", m.child_peak_mb,
             m.child_peak_role);
  print_line("still batches (summed)", m.stills, fmt::format("  {:5} runs", m.still_runs));
}

// The model calls: in all, then by schema name.
void print_calls(const Measures& m) {
  const bench::CallFigures& c = m.calls;
  fmt::print("  {:<30}{:10}\n", "model rounds", c.rounds);
  fmt::print("  {:<30}{:10}  {} repair turns\n", "model calls", c.calls, c.repairs);
  fmt::print("  {:<30}{:10}  transcript {} chars, ratio {:.1f}\n", "prompt text (chars)",
             c.prompt_chars, m.transcript_chars, m.prompt_ratio());
  for (const auto& [name, n] : c.by_name)
    fmt::print("    {:<28}{:6} calls {:4} repairs {:9} chars\n", name.empty() ? "(none)" : name,
               n.calls, n.repairs, n.prompt_chars);
}

// The least, the median and the greatest of one figure over the runs.
void print_spread(std::string_view label, std::vector<double> values, std::string_view format) {
  std::ranges::sort(values);
  fmt::print("  {:<30}{}  {}  {}\n", label, fmt::format(fmt::runtime(format), values.front()),
             fmt::format(fmt::runtime(format), median(values)),
             fmt::format(fmt::runtime(format), values.back()));
}

void print_spreads(const std::vector<Measures>& runs) {
  auto of = [&](auto field) {
    std::vector<double> values;
    for (const Measures& m : runs) values.push_back(field(m));
    return values;
  };
  fmt::print("  {:<30}{:>9}  {:>9}  {:>9}\n", "", "min", "median", "max");
  print_spread("job run time (s)", of([](const Measures& m) { return m.run; }), "{:9.1f}");
  print_spread("model rounds",
               of([](const Measures& m) { return static_cast<double>(m.calls.rounds); }),
               "{:9.0f}");
  print_spread("model calls",
               of([](const Measures& m) { return static_cast<double>(m.calls.calls); }), "{:9.0f}");
  print_spread("prompt text / transcript", of([](const Measures& m) { return m.prompt_ratio(); }),
               "{:9.1f}");
  print_spread("ffmpeg / decode", of([](const Measures& m) { return m.ffmpeg_per_decode; }),
               "{:9.2f}");
  print_spread("largest program's peak (MiB)",
               of([](const Measures& m) { return m.child_peak_mb; }), "{:9.0f}");
  print_spread("still batches (s)", of([](const Measures& m) { return m.stills; }), "{:9.2f}");
}

// The median of each line over the runs (counts too).
Measures median_of(const std::vector<Measures>& runs) {
  auto of = [&](auto field) {
    std::vector<double> values;
    for (const Measures& m : runs) values.push_back(field(m));
    return median(values);
  };
  Measures out;
  out.wall = of([](const Measures& m) { return m.wall; });
  out.run = of([](const Measures& m) { return m.run; });
  for (const auto& [name, unused] : runs.front().programs) {
    out.programs[name] = {static_cast<std::size_t>(of([&](const Measures& m) {
                            return static_cast<double>(m.programs.at(name).first);
                          })),
                          of([&](const Measures& m) { return m.programs.at(name).second; })};
  }
  out.model_requests = static_cast<std::size_t>(
      of([](const Measures& m) { return static_cast<double>(m.model_requests); }));
  out.model = of([](const Measures& m) { return m.model; });
  out.outside = of([](const Measures& m) { return m.outside; });
  out.decode = of([](const Measures& m) { return m.decode; });
  out.ffmpeg_per_decode = of([](const Measures& m) { return m.ffmpeg_per_decode; });
  out.peak_mb = of([](const Measures& m) { return m.peak_mb; });
  out.child_peak_mb = of([](const Measures& m) { return m.child_peak_mb; });
  out.stills = of([](const Measures& m) { return m.stills; });
  out.still_runs = static_cast<std::size_t>(
      of([](const Measures& m) { return static_cast<double>(m.still_runs); }));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = read_options(argc, argv);
  if (!options) {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }
  std::string what = options->shelf  ? "the how-to as a local file"
                     : options->link ? "the talk as a link"
                                     : "the talk as a local file";
  if (options->shelf && options->link) what = "the how-to as a link";
  if (options->depth) what += fmt::format(", {}", *options->depth);
  if (options->latency_ms > 0) what += fmt::format(", replies after {} ms", options->latency_ms);
  if (options->tokens_per_second > 0)
    what += fmt::format(" at {} tokens/s", options->tokens_per_second);
  const std::string size = options->shelf ? fmt::format("{} minutes, 320 x 180", options->minutes)
                           : options->minutes == 60 ? "sixty minutes, 640 x 360"
                                                    : "ten minutes, 1280 x 720";
  std::vector<Measures> runs;
  for (int i = 1; i <= options->runs; ++i) {
    fmt::print(stderr, "run {} of {}: {}\n", i, options->runs, what);
    auto m = measure_run(*options);
    if (!m) {
      fmt::print(stderr, "{}\n", m.error().text);
      return 1;
    }
    fmt::print("run {} of {} ({}, {})\n", i, options->runs, what, size);
    print_report(*m);
    print_calls(*m);
    fmt::print("  USAGE\n");
    for (const std::string& line : m->usage) fmt::print("  {}\n", line);
    if (!m->timeline.empty())
      fmt::print("  TIMELINE (from the job's start; program or call, length)\n");
    for (const std::string& line : m->timeline) fmt::print("  {}\n", line);
    std::fflush(stdout);
    runs.push_back(std::move(*m));
  }
  fmt::print("median of {} run{} ({})\n", runs.size(), runs.size() == 1 ? "" : "s", what);
  print_report(median_of(runs));
  print_spreads(runs);
  return 0;
}
