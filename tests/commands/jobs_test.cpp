// The job commands over real services: a migrated database file, recorded
// job events, sparse model files of catalogue sizes, keys in memory and a
// computer of a given memory. The queue's own steps are tested with the
// queue; here, what create_job checks and stores, and that every command
// answers through the command table.
#include "commands/jobs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ai/config.hpp"
#include "brand/store.hpp"
#include "db/jobs.hpp"
#include "db/settings.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "jobs/queue.hpp"
#include "jobs/worker.hpp"
#include "models/files.hpp"
#include "platform/sysinfo.hpp"
#include "support/eventually.hpp"
#include "support/test_app_state.hpp"
#include "util/unicode.hpp"

namespace quillory::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using records::AiMode;
using records::HideFaces;
using records::Job;
using records::JobStatus;

constexpr std::string_view kLink = "https://www.youtube.com/watch?v=abc";
constexpr std::string_view kFile = "<the local video>";  // replaced by a file that exists

// These constants hold the error's full display text, including the "invalid input: " prefix,
// because the cases compare against text() and not the bare message.
constexpr std::string_view kNoSpeech =
    "invalid input: No speech recognition model is installed yet. Download one under AI Models "
    "first.";
constexpr std::string_view kNoWriting =
    "invalid input: Local mode needs a writing model on your computer, and none is installed yet. "
    "Download one under AI Models, or switch to Cloud mode.";
constexpr std::string_view kNoProvider =
    "invalid input: No cloud AI provider is set up. Add one under AI Models, or switch to "
    "Local mode.";

// Expected for control characters and also for invisible or unusual space characters inside a
// link.
constexpr std::string_view kControlInSource =
    "invalid input: The link or file path contains a line break or another control character. "
    "Paste only the video's link or the path of its file.";

// The hint goes directly before the comma, so a non-empty one must bring its own leading space; an
// empty one means that no model is recommended.
std::string no_vision(std::string_view hint) {
  return "invalid input: Hiding faces in screenshots needs a vision model on your computer. "
         "Download one under AI Models" +
         std::string(hint) + ", or switch to Cloud mode.";
}

// The stream creates an empty file and closes it at the end of its statement, since resize_file
// needs an existing file. Growing it writes no data, so large model sizes cost little disk space
// where sparse files are supported.
void sparse_file(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).flush();
  fs::resize_file(path, size);
}

// The first catalogue model of the role, every file at its catalogue size.
void install(const fs::path& data_dir, models::ModelRole role) {
  // Stops after the first match, so one model is installed per call; a role without a catalogue
  // model installs nothing.
  for (const auto& model : models::catalog()) {
    if (model.role != role) continue;
    for (const auto& file : model.files)
      sparse_file(models::model_file_path(data_dir, model, file), file.size_bytes);
    return;
  }
}

// vision is a model from the catalogue. loose is a file the user put in the llm folder, good
// enough for writing but unable to read pictures until its projector file lies beside it.
enum class Llm { none, vision, loose, loose_with_projector };

// The defaults describe a computer with 16 GiB that can transcribe but has no writing model and no
// provider, so a case names just what differs.
struct Computer {
  bool speech = true;
  Llm llm = Llm::none;
  bool provider = false;              // a cloud provider whose client can be made
  std::uint64_t memory_gib = 16;      // this computer's memory
  std::optional<std::string> voices;  // the stored "brand_voices" text
};

// The defaults are the plainest request: someone else's link in local mode with no extras. Cases
// override single fields, which keeps the tested condition visible.
struct Request {
  std::string_view source = kLink;
  // An empty value means that the user has not said whose video it is, which is refused; false is
  // a real answer.
  std::optional<bool> own_video = false;
  AiMode mode = AiMode::local;
  HideFaces faces = HideFaces::off;
  bool ai_images = false;
  std::optional<std::string> screenshot_prompt;
  std::optional<std::string> voice_id;
};

class CreateJobTest : public ::testing::Test {
 protected:
  // Adds to the current state and removes nothing, so a test that needs a different computer has
  // to build a new state first.
  void prepare(const Computer& s) {
    const fs::path& data = t_->state->data_dir;
    if (s.speech) install(data, models::ModelRole::speech);
    if (s.llm == Llm::vision) install(data, models::ModelRole::vision);
    if (s.llm == Llm::loose || s.llm == Llm::loose_with_projector)
      sparse_file(models::models_dir(data) / "llm" / "mine.gguf", 1024);
    if (s.llm == Llm::loose_with_projector)
      sparse_file(models::models_dir(data) / "llm" / "mmproj-mine.gguf", 1024);
    if (s.provider) {
      // This provider requires no key, so it can be used without storing one first.
      ai::AiSettings settings{.providers = {{.id = "p1",
                                             .kind = ai::ProviderKind::open_ai_compatible,
                                             .name = "My server",
                                             .base_url = "http://127.0.0.1:9",
                                             .model = "m",
                                             .requires_key = false}}};
      ASSERT_TRUE(db::write_setting(db(), "ai", ai::serialize_ai_settings(settings)));
    }
    // Shifting by 30 turns GiB into bytes: 8 becomes 8,589,934,592.
    t_->state->system = std::make_shared<platform::FixedSystemInfo>(s.memory_gib << 30);
    // The text is stored as given, which lets a case supply voices that cannot be parsed.
    if (s.voices) {
      ASSERT_TRUE(db::write_setting(db(), brand::kBrandVoicesKey, *s.voices));
    }
  }

  records::NewJob new_job(const Request& r) {
    records::NewJob job;
    // The placeholder is swapped here because the video's path changes with every new state and is
    // unknown when the case table is built.
    job.source = r.source == kFile ? video_.string() : std::string(r.source);
    job.options.own_video = r.own_video;
    job.options.ai_mode = r.mode;
    job.options.hide_faces = r.faces;
    job.options.ai_images = r.ai_images;
    job.options.screenshot_prompt = r.screenshot_prompt;
    job.options.brand_voice_id = r.voice_id;
    return job;
  }

  std::expected<Job, AppError> create(const Request& r) {
    return create_job({.state = t_->state}, new_job(r));
  }

  const db::Pool& db() { return t_->state->queue->db(); }
  std::vector<Job> stored() { return *db::fetch_jobs(db()); }
  // Stop is requested before the wait, so the call returns at once instead of sleeping, and its
  // result tells whether a wake-up was pending.
  bool take_wake() {
    std::stop_source stopped;
    stopped.request_stop();
    return t_->state->queue->wait_for_wake(stopped.get_token());
  }

  std::unique_ptr<testing::TestAppState> t_ = testing::make_test_app_state();
  // Derived from t_ and so declared after it. Replacing t_ makes this path stale, and the file
  // itself is created by the test that needs it.
  fs::path video_ = t_->dir.path() / "talk.mp4";
};

// The checks in their order: the first that fails answers, and a refusal
// leaves no row, event or wake-up behind.
TEST_F(CreateJobTest, ChecksWhatThisComputerCanDo) {
  struct Case {
    std::string_view name;
    Computer computer;
    Request request;
    std::string want;  // "accepted" or the error's display text
  };
  // The hint depends on memory: the first text is expected at 8 GiB, the second at 12 and at the
  // default 16, and at 4 GiB there is no recommendation.
  const std::string gemma = no_vision(" (recommended for this computer: Gemma 3 4B (vision))");
  const std::string qwen = no_vision(" (recommended for this computer: Qwen 2.5 VL 7B (vision))");
  // The views cut from this string must outlive the table, hence static. It holds 35 + 3 + 8192 =
  // 8230 bytes, enough for both the 8192-byte link that is accepted and the 8193-byte one that is
  // refused.
  static const std::string long_link = std::string(kLink) + "&t=" + std::string(8192, 'x');
  const auto link_of_size = [](std::size_t bytes) {
    return std::string_view(long_link).substr(0, bytes);
  };
  // Blurring faces in the user's own file needs something that can read screenshots. Local and
  // hybrid mode need a vision model on the computer for that, while cloud mode does not.
  const auto own_file_blur = [](AiMode mode) {
    return Request{.source = kFile, .own_video = true, .mode = mode, .faces = HideFaces::blur};
  };
  // Cases with two problems fix the order of the checks: a missing speech model is reported before
  // an unknown voice, for example. Asking for hidden faces needs a vision model only if
  // screenshots are taken, so generated pictures or someone else's link lift that need. The link
  // with a NUL gives its length, 36, because a view made from the bare literal would end at the
  // NUL.
  const auto cases = std::to_array<Case>({
      {"own_video absent, no models at all",
       {.speech = false},
       {.own_video = std::nullopt},
       "invalid input: Say whether this is your own video first."},
      {"local file that is not the user's own",
       {.llm = Llm::vision},
       {.source = kFile, .own_video = false},
       "invalid input: An imported file has to be your own video. For someone else's video, use "
       "its link."},
      {"no speech model, someone else's link",
       {.speech = false, .llm = Llm::vision},
       {},
       std::string(kNoSpeech)},
      {"local mode without a writing model", {}, {}, std::string(kNoWriting)},
      {"local mode with only a vision model", {.llm = Llm::vision}, {}, "accepted"},
      {"loose model without projector, 8 GiB",
       {.llm = Llm::loose, .memory_gib = 8},
       own_file_blur(AiMode::local),
       gemma},
      {"loose model without projector, 12 GiB",
       {.llm = Llm::loose, .memory_gib = 12},
       own_file_blur(AiMode::local),
       qwen},
      {"loose model without projector, 4 GiB",
       {.llm = Llm::loose, .memory_gib = 4},
       own_file_blur(AiMode::local),
       no_vision("")},
      {"hybrid with a provider, loose model without projector",
       {.llm = Llm::loose, .provider = true, .memory_gib = 8},
       own_file_blur(AiMode::hybrid),
       gemma},
      {"loose model with its projector",
       {.llm = Llm::loose_with_projector},
       own_file_blur(AiMode::local),
       "accepted"},
      {"cloud mode without a provider",
       {},
       {.mode = AiMode::cloud},
       std::string(kNoProvider) + " (Cloud mode needs a cloud AI provider.)"},
      {"hybrid mode without a provider",
       {.llm = Llm::vision},
       {.mode = AiMode::hybrid},
       std::string(kNoProvider) + " (Hybrid mode needs a cloud AI provider.)"},
      {"cloud mode reads screenshots itself",
       {.provider = true},
       own_file_blur(AiMode::cloud),
       "accepted"},
      {"generated pictures replace screenshots",
       {.llm = Llm::loose},
       {.source = kFile, .own_video = true, .faces = HideFaces::blur, .ai_images = true},
       "accepted"},
      {"someone else's link is never downloaded",
       {.llm = Llm::loose},
       {.own_video = false, .faces = HideFaces::logo},
       "accepted"},
      {"the user's own link is",
       {.llm = Llm::loose},
       {.own_video = true, .faces = HideFaces::blur},
       qwen},
      {"an empty screenshot instruction counts",
       {.llm = Llm::loose},
       {.source = kFile, .own_video = true, .screenshot_prompt = ""},
       qwen},
      {"unknown voice and no speech model",
       {.speech = false},
       {.voice_id = "gone"},
       std::string(kNoSpeech)},
      {"unknown voice, stored voices unreadable",
       {.llm = Llm::vision, .voices = "{not json"},
       {.voice_id = "gone"},
       "not found: That brand voice no longer exists."},
      {"a line feed inside a link",
       {.llm = Llm::vision},
       {.source = "https://www.youtube.com/watch?v=abc\nhttps://x.example/"},
       std::string(kControlInSource)},
      {"a NUL inside a link",
       {.llm = Llm::vision},
       {.source = std::string_view("https://www.youtube.com/watch?v=a\0bc", 36)},
       std::string(kControlInSource)},
      {"a C1 control inside a file path",
       {.llm = Llm::vision},
       {.source = "/home/me/talk\u009b.mp4", .own_video = true},
       std::string(kControlInSource)},
      {"a line feed around a link is trimmed",
       {.llm = Llm::vision},
       {.source = "\t https://www.youtube.com/watch?v=abc\r\n"},
       "accepted"},
      {"a link of 8 KiB", {.llm = Llm::vision}, {.source = link_of_size(8192)}, "accepted"},
      {"a link one byte longer",
       {.llm = Llm::vision},
       {.source = link_of_size(8193)},
       "invalid input: This link is longer than 8 KiB. Paste the video's own link."},
      {"a capital scheme passes the checks, not the queue",
       {.llm = Llm::vision},
       {.source = " HTTPS://x", .own_video = false},
       "invalid input: enter an http(s) video URL or the path of a local video file"},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own state, so models, rows, events and wake-ups from one cannot affect
    // the next. The video path has to follow, since it points into the state's folder.
    t_ = testing::make_test_app_state();
    video_ = t_->dir.path() / "talk.mp4";
    testing::write_file(video_, "not really a video");
    prepare(c.computer);
    auto job = create(c.request);
    // Read before the result is examined, because both outcomes need it: an accepted job must have
    // woken the worker, a refused one must not.
    const bool woken = take_wake();
    if (c.want == "accepted") {
      ASSERT_TRUE(job) << job.error().text();
      EXPECT_EQ(stored().size(), 1u);
      EXPECT_TRUE(woken);
      continue;
    }
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().text(), c.want);
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(t_->events->events().empty());
    EXPECT_FALSE(woken);
  }
}

// Invisible characters can make a link show as another address or carry
// hidden text into the job: format characters, line and paragraph
// separators, spaces other than U+0020 and characters shown as nothing are
// refused inside a link; their visible neighbours and white space at the
// ends are not.
TEST_F(CreateJobTest, ALinkWithHiddenCharactersIsRefused) {
  // A computer that passes every other check, so the link alone decides the outcome.
  prepare({.llm = Llm::vision});
  struct Case {
    char32_t c;
    bool refused;
  };
  // The four accepted characters are a plain space, U+2027 directly before the refused U+2028, and
  // two visible letters outside ASCII. They show that the rule does not simply refuse everything
  // beyond ASCII.
  const auto cases = std::to_array<Case>({
      {0x200E, true},  {0x200F, true},  {0x061C, true},  {0x200B, true},  {0x200C, true},
      {0x200D, true},  {0xFEFF, true},  {0x00AD, true},  {0x2060, true},  {0x2064, true},
      {0xE0001, true}, {0xE0041, true}, {0x3164, true},  {0x00A0, true},  {0x2009, true},
      {0x202F, true},  {0x3000, true},  {0x2028, true},  {0x2029, true},  {0x202A, true},
      {0x202E, true},  {0x2066, true},  {0x2069, true},  {0x206A, true},  {0x0020, false},
      {0x2027, false}, {0x2065, true},  {0x00E9, false}, {0x30A2, false},
  });
  std::size_t accepted = 0;
  for (const Case& c : cases) {
    std::string link = "https://www.youtube.com/watch?v=a";
    // The character is placed between "a" and "bc"; at either end white space would be trimmed and
    // not refused.
    util::unicode::append_utf8(link, c.c);
    link += "bc";
    SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.c)));
    auto job = create({.source = link});
    if (c.refused) {
      ASSERT_FALSE(job);
      EXPECT_EQ(job.error().text(), kControlInSource);
    } else {
      ASSERT_TRUE(job) << job.error().text();
      // An accepted character stays in the stored link unchanged, including the inner space.
      EXPECT_EQ(job->source_url, link);
      ++accepted;
    }
  }
  // Spaces of any kind at the ends are trimmed, not refused.
  auto trimmed = create({.source = "\u00A0\u3000 https://www.youtube.com/watch?v=abc\u2009 "});
  ASSERT_TRUE(trimmed) << trimmed.error().text();
  EXPECT_EQ(trimmed->source_url, "https://www.youtube.com/watch?v=abc");
  // All links share one state, so the rows add up: four accepted ones plus the trimmed link make
  // five.
  EXPECT_EQ(stored().size(), accepted + 1);  // nothing of the refused ones
}

// Counts the stages it is asked to run and lets each succeed.
struct CountingRunner final : jobs::StageRunner {
  // Atomic because the worker's thread counts while the test's thread reads.
  std::atomic<int> runs = 0;
  std::expected<void, jobs::StageError> run_stage(jobs::StageContext&) override {
    ++runs;
    return {};
  }
};

// Covers two things with one running worker: which voice text ends up in the stored job, and that
// creating a job is enough to get it run.
TEST_F(CreateJobTest, StoresTheChosenVoiceAsItIsNowAndWakesTheWorker) {
  // The avoided words mix commas, a semicolon, quotes and blank lines on purpose; they must come
  // out as alpha, beta and gamma, without quotes or empty entries.
  brand::BrandVoice voice{
      .id = "v1", .name = "Acme", .tone = {"warm"}, .avoid_words = "alpha,\"beta\";gamma\n\n"};
  prepare({.llm = Llm::vision, .voices = brand::serialize_brand_voices({.voices = {voice}})});
  CountingRunner runner;
  jobs::Worker worker(*t_->state->queue, runner, jobs::RetryPolicy{}, *t_->clock);
  // Declared after the worker and the runner, so it is destroyed first: its destructor requests a
  // stop and joins while both still exist, even when an assertion leaves the test early.
  std::jthread thread([&](std::stop_token stop) { worker.run(stop); });

  records::NewJob sent = new_job({});
  // Voice text sent by the caller must not be kept. Without a voice id the stored job has none,
  // and with one the text is rendered from the stored voice.
  sent.options.brand_voice = "sent by the page";
  sent.options.brand_voice_avoid = {"sent"};
  auto plain = create_job({.state = t_->state}, sent);
  ASSERT_TRUE(plain) << plain.error().text();
  sent.options.brand_voice_id = "v1";
  auto voiced = create_job({.state = t_->state}, sent);
  ASSERT_TRUE(voiced) << voiced.error().text();

  // Reads the job from the database again, because the worker changes the stored row and not the
  // copy create_job returned.
  auto row = [&](const std::string& id) { return *db::fetch_job(db(), id); };
  EXPECT_EQ(row(plain->id).options.brand_voice, std::nullopt);
  EXPECT_TRUE(row(plain->id).options.brand_voice_avoid.empty());
  EXPECT_EQ(row(voiced->id).options.brand_voice, brand::render_brand_voice(voice));
  EXPECT_EQ(row(voiced->id).options.brand_voice_avoid,
            (std::vector<std::string>{"alpha", "beta", "gamma"}));

  // The idle worker waits for a wake-up only; each job reaches it at once.
  EXPECT_TRUE(testing::eventually([&] { return row(voiced->id).status == JobStatus::done; }));
  // The plain job was created first, so by the time the later one is done the single worker must
  // have finished it too.
  EXPECT_EQ(row(plain->id).status, JobStatus::done);
  EXPECT_EQ(row(voiced->id).status, JobStatus::done);
  EXPECT_GT(runner.runs.load(), 0);
}

// Every job command through the table, as the page calls it.
TEST(JobCommandsTest, AnswerThroughTheCommandTable) {
  auto t = testing::make_test_app_state();
  // Local mode needs a speech model and a writing model, and the vision model serves as the
  // latter.
  install(t->state->data_dir, models::ModelRole::speech);
  install(t->state->data_dir, models::ModelRole::vision);
  ipc::CommandPool pool(2);
  ipc::Dispatcher dispatcher(ipc::command_table(), pool);
  // Passes arguments as JSON text and waits for the outcome, so the calls below run strictly one
  // after another, as their order requires.
  auto call = [&](std::string_view name, std::string args) {
    return ipc::invoke_blocking(dispatcher, name, std::move(args), {.state = t->state});
  };
  auto value = [](const ipc::Outcome& o) { return nlohmann::json::parse(o.json); };
  // Building the arguments with the JSON library keeps an id with special characters correctly
  // escaped.
  auto by_id = [](std::string_view id) { return nlohmann::json{{"id", id}}.dump(); };

  EXPECT_EQ(call("list_jobs", "{}"), ipc::Outcome::success("[]"));
  const std::string input =
      R"({"input":{"source":"https://vimeo.com/1","options":{"ai_mode":"local",)"
      R"("format":"long_form","style":"tutorial","density":"medium","own_video":false}}})";
  auto first = call("create_job", input);
  auto second = call("create_job", input);
  ASSERT_TRUE(first.ok && second.ok) << first.json;
  const std::string a = value(first)["id"], b = value(second)["id"];
  // Reading the answer as JSON checks the field names and the spelling of the values that the page
  // receives.
  EXPECT_EQ(value(first)["status"], "queued");
  EXPECT_EQ(value(first)["source_kind"], "vimeo");

  // Equal creation times (the clock stands still): the later one first.
  auto listed = value(call("list_jobs", "{}"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], b);
  EXPECT_EQ(listed[1]["id"], a);

  EXPECT_EQ(value(call("get_job", by_id(a)))["id"], a);
  // The calls form one path through the states: paused, queued again, cancelled. Each depends on
  // the one before, and the refused retry needs the job to be cancelled.
  EXPECT_EQ(value(call("pause_job", by_id(a)))["status"], "paused");
  EXPECT_EQ(value(call("resume_job", by_id(a)))["status"], "queued");
  EXPECT_EQ(value(call("cancel_job", by_id(a)))["status"], "cancelled");
  EXPECT_EQ(call("retry_job", by_id(a)),
            ipc::Outcome::error_value(
                R"({"kind":"invalid_state","message":"job is cancelled, not failed"})"));
  // A command with nothing to return answers with JSON null, which still counts as a success.
  EXPECT_EQ(call("delete_job", by_id(a)), ipc::Outcome::success("null"));
  // By now the first id belongs to a deleted job. It must get the same answer as an id that never
  // existed, for every command, so deleting a second time is an error as well.
  for (std::string_view id : {a, std::string("../x")}) {
    for (std::string_view name :
         {"get_job", "pause_job", "resume_job", "cancel_job", "retry_job", "delete_job"}) {
      SCOPED_TRACE(std::string(name) + " " + std::string(id));
      EXPECT_EQ(
          call(name, by_id(id)),
          ipc::Outcome::error_value(
              nlohmann::json{{"kind", "not_found"}, {"message", "job " + std::string(id)}}.dump()));
    }
  }
}

}  // namespace
}  // namespace quillory::commands
