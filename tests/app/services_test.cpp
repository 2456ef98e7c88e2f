// The shared set-up against real files, the stand-in servers and a
// loopback model hub: what it builds, what it refuses, what it ends at the
// start and how it stops.
#include "app/services.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "app/app_testing.hpp"
#include "app/model_start.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/settings.hpp"
#include "models/file_hub.hpp"
#include "models/manager.hpp"
#include "pipeline/common/proc.hpp"
#include "platform/instance_lock.hpp"
#include "sidecar/spawned.hpp"
#include "sidecar/standins.hpp"
#include "sidecar/strays.hpp"
#include "support/memory_credentials.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace quillory::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::read_file;
using quillory::testing::write_file;
using sidecar::testing::Child;
using sidecar::testing::children;
using sidecar::testing::kStandins;
using testing::eventually;

const fs::path kHost = APP_HOST;
constexpr std::uint64_t kGiB = 1ull << 30;

// Threads of this test process.
std::size_t thread_count() {
  // Linux lists one entry per live thread in this folder.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Each test gets its own temporary folder with linked programs. options() turns supervision and
// model management off, so a test switches on only what it exercises. It reads data_ at the time
// of the call, so a test that uses another folder must assign data_ first.
class AppSetupTest : public ::testing::Test {
 protected:
  AppSetupTest() {
    testing::link_programs(bin_, kStandins);
    write_file(model_, "not a scenario");
  }

  AppOptions options() {
    return {.data_dir = data_,
            .events = std::make_shared<quillory::testing::RecordingEventSink>(),
            .supervise_servers = false,
            .manage_models = false,
            .credentials = std::make_unique<quillory::testing::MemoryCredentialStore>(),
            .program_dir = bin_};
  }
  // The options are moved because they own the credential store through a unique_ptr. ASSERT
  // macros cannot be used in a function that returns a value, so a failure is recorded here and
  // gives null; callers must check the result before using it.
  std::unique_ptr<AppServices> open(AppOptions with) {
    auto opened = AppServices::open(std::move(with));
    EXPECT_TRUE(opened) << opened.error().error.text();
    return opened ? std::move(*opened) : nullptr;
  }
  // A language server description the stand-in takes; its model file is its scenario.
  static ai::ServerSpec llama(const fs::path& model) {
    return {ai::ServerKind::llama_server, {"-m", model.string()}, "/health", ai::ServerKey::fresh};
  }

  // dir_ must stay the first member: the paths below are built from it in order of declaration.
  quillory::testing::TempDir dir_;
  fs::path data_ = dir_ / "data";
  fs::path bin_ = dir_ / "bin";
  fs::path model_ = dir_ / "model.gguf";
};

TEST_F(AppSetupTest, AFreshFolderIsMadeForTheUserAloneWithItsDatabase) {
  // Neither "new" nor "data" exists yet, so opening has to create both levels.
  data_ = dir_ / "new" / "data";
  auto services = open(options());
  ASSERT_TRUE(services);
  // The mask leaves just the read, write and execute bits, which must be exactly 0700.
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_regular_file(data_ / "quillory.db"));
  auto none = db::fetch_jobs(services->db());  // the jobs table exists: migrated
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_TRUE(none->empty());
  // The queue knows its projects path from the start, but opening does not create that folder.
  EXPECT_FALSE(fs::exists(data_ / "projects"));
  EXPECT_EQ(services->queue().projects(), data_ / "projects");
  EXPECT_EQ(services->models(), nullptr);
}

// A failed start points the user to the log in the data folder: it is
// there, holding what the program saw.
TEST_F(AppSetupTest, TheLogIsWrittenToTheDataFolder) {
  auto services = open(options());
  ASSERT_TRUE(services);
  write_file(model_, R"({"exit_code":1,"log_lines":2})");
  ASSERT_FALSE(services->local_servers().ensure_server(llama(model_)));
  // The file is read while the services are still open, so the warning has to reach the disk
  // without waiting for them to close.
  const std::string log = read_file(data_ / "logs" / "quillory.log");
  EXPECT_NE(log.find(" warning quillory_lib::sidecar::server: llama-server exited during startup"),
            std::string::npos)
      << log;
}

// Makes opening fail at two different steps, then checks that the error names the step and path,
// that the file in the way is unchanged byte for byte, and that no thread or folder lock is left
// behind.
TEST_F(AppSetupTest, AFailedStepLeavesNothingRunningAndNothingChanged) {
  struct Case {
    const char* name;
    bool data_is_file;
    SetupStep step;
    std::string text;
  };
  // The bytes are scrambled but the same on every run, as the unsigned product wraps in a defined
  // way. For i = 1 the shifted value is 324027, whose low byte is 187. For i = 0 it is 0, so the
  // file cannot begin with SQLite's header text.
  const std::string noise = [] {
    std::string bytes;
    for (unsigned i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 2654435761u) >> 13));
    return bytes;
  }();
  // Each names the path at fault.
  for (const Case& c : {Case{"data path is a file", true, SetupStep::data_folder,
                             "internal error: cannot write to {} (Not a directory)"},
                        Case{"database of random bytes", false, SetupStep::database,
                             "internal error: cannot open the database {}/quillory.db (file is "
                             "not a database)"}}) {
    SCOPED_TRACE(c.name);
    quillory::testing::TempDir dir;
    data_ = dir / "data";
    // The pattern comes from the table at run time, so fmt cannot check it while compiling and
    // needs fmt::runtime.
    const std::string text = fmt::format(fmt::runtime(c.text), data_.string());
    const fs::path damaged = c.data_is_file ? data_ : data_ / "quillory.db";
    write_file(damaged, noise);
    // Counted before the failing call, so that a thread it started and left running shows up as a
    // difference.
    const std::size_t threads = thread_count();

    auto failed = AppServices::open(options());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().step, c.step);
    EXPECT_EQ(failed.error().error.text(), text);
    EXPECT_EQ(read_file(damaged), noise);
    EXPECT_EQ(thread_count(), threads);
    // The lock can be taken here only if the failed open released it. In the other case the data
    // path is a file, so there is no folder to lock.
    if (!c.data_is_file) {
      EXPECT_TRUE(platform::InstanceLock::acquire(data_));  // let go
    }
  }
}

// The second copy runs as a process of its own through the host program. The server is a child of
// this test process, so a count still at 1 afterwards shows that the refused start did not end it.
TEST_F(AppSetupTest, ASecondCopyOnTheFolderIsRefusedAndLeavesTheFirstsServer) {
  auto first = open(options());
  ASSERT_TRUE(first);
  auto lease = first->local_servers().ensure_server(llama(model_));
  ASSERT_TRUE(lease) << lease.error();
  ASSERT_EQ(children().size(), 1u);

  auto second = pipeline::run_process({kHost, {"run", data_.string(), bin_.string()}}, {}, {});
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->code, 2);
  EXPECT_EQ(second->stderr_tail, "data folder: invalid state: Quillory is already running.");
  EXPECT_EQ(children().size(), 1u);
}

// Both children run the same program with the same arguments and differ only in that one's pid is
// recorded. Ending servers by name or command line would therefore kill the unrelated one too.
TEST_F(AppSetupTest, OnlyTheRecordedLeftoverServerIsEnded) {
  const fs::path program = bin_ / "llama-server";
  Child recorded({program.string(), "-m", model_.string(), "--host", "127.0.0.1", "--port", "0"});
  Child unrelated({program.string(), "-m", model_.string(), "--host", "127.0.0.1", "--port", "0"});
  ASSERT_TRUE(recorded.wait_for_exec(program));
  ASSERT_TRUE(unrelated.wait_for_exec(program));
  // Written before the services open, because leftovers are ended during the opening.
  ASSERT_TRUE(sidecar::write_server_pid_file(sidecar::server_pid_file(data_, "llama-server"),
                                             recorded.pid()));

  auto services = open(options());
  ASSERT_TRUE(services);
  EXPECT_EQ(recorded.ended_by(), SIGKILL);
  EXPECT_TRUE(unrelated.running());
}

TEST_F(AppSetupTest, TheSupervisorStopsAServerIdleForTenMinutes) {
  auto clock = std::make_shared<testing::JumpClock>();
  AppOptions with = options();
  with.supervise_servers = true;
  with.clock = clock;
  util::LogCapture log;
  auto services = open(std::move(with));
  ASSERT_TRUE(services);
  auto lease = services->local_servers().ensure_server(llama(model_));
  ASSERT_TRUE(lease) << lease.error();
  // The port is needed later for the expected log line. Releasing the lease then leaves the server
  // unused, which is where its idle time begins.
  const std::string port = lease->address().substr(std::string("http://127.0.0.1:").size());
  lease->release();

  // The pass after this jump finds it idle for 590 s; it has run once the
  // supervisor sleeps again.
  const unsigned begun = clock->sleeps_begun();
  // The count is read before the jump. Read after it, it could already include the supervisor's
  // next sleep, and the wait below might see no further growth.
  clock->jump(590s);
  ASSERT_TRUE(eventually([&] { return clock->sleeps_begun() > begun; }));
  EXPECT_EQ(children().size(), 1u);
  // 590 + 31 = 621 s of idle time, now past the 600 s limit.
  clock->jump(31s);
  EXPECT_TRUE(eventually([] { return children().empty(); }));
  // The line follows the stop, so it may come a moment after the child is gone.
  const util::LogLine stopped{"quillory_lib::sidecar::server", spdlog::level::info,
                              "stopped idle AI server on port " + port};
  EXPECT_TRUE(eventually([&] { return std::ranges::count(log.lines(), stopped) > 0; }));
  // The wait above accepts one line or more; this check also fails if the stop was logged twice.
  EXPECT_EQ(std::ranges::count(log.lines(), stopped), 1);
}

// The AI mode chosen: the defaults' mode for new jobs, else the wizard's
// once it finished; nothing is downloaded before either, nor for the cloud.
TEST_F(AppSetupTest, StartUpDownloadsWaitForAChosenModeAndItsSize) {
  struct Case {
    const char* name;
    std::uint64_t memory;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> lines;  // what the manager's log says
    std::vector<std::string> files;  // what the hub is asked for
  };
  const std::string wait = "model downloads wait until an AI mode is chosen";
  const std::string none = "no models are downloaded at start: the chosen AI mode is cloud";
  const std::string small = "downloading the best Writing model for this computer: Qwen 2.5 3B";
  const std::string small_file = "Qwen2.5-3B-Instruct-Q4_K_M.gguf";
  const std::pair<std::string, std::string> finished{"setup_complete", "true"};
  // Setting values are JSON text, so a stored mode includes its quotes. In the unreadable case the
  // bare word cloud is not valid JSON and "Cloud" has the wrong case, so the result is the same as
  // with nothing chosen. With 4 GiB a local mode neither logs a line nor asks for a file.
  const Case cases[] = {
      {"nothing chosen", 6 * kGiB, {}, {wait}, {}},
      {"the wizard's local before it finished", 6 * kGiB, {{"ai_mode", R"("local")"}}, {wait}, {}},
      {"the wizard's local",
       6 * kGiB,
       {{"ai_mode", R"("local")"}, finished},
       {small},
       {small_file}},
      {"the wizard's cloud", 6 * kGiB, {{"ai_mode", R"("cloud")"}, finished}, {none}, {}},
      {"a finished wizard without a mode", 6 * kGiB, {finished}, {none}, {}},
      {"too little memory", 4 * kGiB, {{"ai_mode", R"("local")"}, finished}, {}, {}},
      {"hybrid for new jobs over the wizard's cloud",
       6 * kGiB,
       {{"ai_mode", R"("cloud")"}, {"defaults", R"({"ai_mode":"hybrid","target_words":600})"}},
       {small},
       {small_file}},
      {"cloud for new jobs over the wizard's local",
       6 * kGiB,
       {{"ai_mode", R"("local")"}, finished, {"defaults", R"({"ai_mode":"cloud"})"}},
       {none},
       {}},
      {"unreadable values count as none",
       6 * kGiB,
       {{"ai_mode", "cloud"}, {"defaults", R"({"ai_mode":"Cloud"})"}},
       {wait},
       {}},
      {"the Lite size on a 16 GiB computer",
       16 * kGiB,
       {{"ai_mode", R"("local")"}, {"model_tier", R"("lite")"}, finished},
       {"downloading the best Writing model for this computer: Qwen 2.5 7B",
        "downloading the best Vision model for this computer: Gemma 3 4B (vision)"},
       {"Qwen2.5-7B-Instruct-Q4_K_M.gguf", "gemma-3-4b-it-Q4_K_M.gguf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillory::testing::TempDir dir;
    data_ = dir / "data";
    // The choice has to be in the database before the services open, because the start-up routine
    // acts on it. The pool closes at the end of this block. Without settings the folder is left
    // for the set-up to create.
    if (!c.settings.empty()) {
      auto pool = db::open_database(data_ / db::kDatabaseFileName, {});
      ASSERT_TRUE(pool) << pool.error().text();
      for (const auto& [key, value] : c.settings) ASSERT_TRUE(db::write_setting(*pool, key, value));
    }
    models::testing::FileHub hub;  // answers 404: a started download ends at once
    // Capturing begins before the services open, so the start-up routine's first line is not
    // missed.
    util::LogCapture log;
    {
      AppOptions with = options();
      with.manage_models = true;
      with.system = std::make_shared<platform::FixedSystemInfo>(c.memory);
      with.model_hub = hub.base_url();
      auto services = open(std::move(with));
      ASSERT_TRUE(services);
      ASSERT_NE(services->models(), nullptr);
      // Without this wait, closing the services could cut a download off before it had asked the
      // hub for its file.
      if (!c.files.empty()) {
        EXPECT_TRUE(hub.server().wait_for_requests(c.files.size(), quillory::testing::kWaitLimit));
      }
    }  // joins the start-up routine and its downloads: nothing starts later
    std::vector<std::string> lines;
    // Other parts of the set-up log as well, so only the manager's own lines are compared, in the
    // order they were written.
    for (const util::LogLine& line : log.lines()) {
      if (line.target == "quillory_lib::models::manager") lines.push_back(line.message);
    }
    EXPECT_EQ(lines, c.lines);
    std::vector<std::string> files;
    for (const auto& request : hub.server().requests())
      files.push_back(fs::path(request.path).filename().string());
    // The expected names must be listed in this order too: capitals sort before small letters, so
    // "Qwen" comes before "gemma".
    std::ranges::sort(files);  // the downloads run side by side
    EXPECT_EQ(files, c.files);
  }
}

// Choosing a mode starts the downloads; leaving it for the cloud stops
// them and clears their failures from the models page.
TEST_F(AppSetupTest, StartUpDownloadsFollowTheChoiceAsItChanges) {
  models::testing::FileHub hub;
  util::LogCapture log;
  AppOptions with = options();
  with.manage_models = true;
  with.system = std::make_shared<platform::FixedSystemInfo>(6 * kGiB);
  with.model_hub = hub.base_url();
  auto services = open(std::move(with));
  ASSERT_TRUE(services);
  models::ModelManager& models = *services->models();
  const util::LogLine waiting{"quillory_lib::models::manager", spdlog::level::info,
                              "model downloads wait until an AI mode is chosen"};
  // Waits until the start-up routine has found no mode. Choosing one earlier would race with it,
  // and the waiting line might never be written.
  ASSERT_TRUE(eventually([&] { return std::ranges::count(log.lines(), waiting) == 1; }));
  EXPECT_TRUE(hub.server().requests().empty());

  // An id that is not listed gives an empty view without an error. The later check for no error
  // means something only because the same id is first seen with one.
  const auto view_of = [&](std::string_view id) {
    for (const models::ModelView& view : models.local_models_view().models)
      if (view.id == id) return view;
    return models::ModelView{};
  };
  // The setting is written first, since follow_chosen_ai_mode takes the choice from the database.
  // A failed ASSERT in here leaves just the lambda, not the test.
  const auto choose = [&](std::string_view mode) {
    ASSERT_TRUE(
        db::write_setting(services->db(), "defaults", fmt::format(R"({{"ai_mode":"{}"}})", mode)));
    follow_chosen_ai_mode(services->db(), models);
  };
  choose("local");
  ASSERT_TRUE(hub.server().wait_for_requests(1, quillory::testing::kWaitLimit));
  // The hub's 404 becomes the model's error. Waiting for it makes sure there is a failure for the
  // change to cloud to clear.
  ASSERT_TRUE(eventually([&] { return view_of("qwen2.5-3b-instruct").error.has_value(); }));
  choose("local");  // the same choice again starts nothing new
  choose("cloud");
  EXPECT_EQ(view_of("qwen2.5-3b-instruct").error, std::nullopt);
  EXPECT_EQ(view_of("qwen2.5-3b-instruct").status, models::InstallStatus::not_installed);
  // Still the single request of the first choice: repeating "local" did not try the failed
  // download again.
  EXPECT_EQ(hub.server().requests().size(), 1u);
  EXPECT_EQ(std::ranges::count(log.lines(),
                               util::LogLine{"quillory_lib::models::manager", spdlog::level::info,
                                             "stopped the start-up downloads: the chosen AI mode "
                                             "is cloud"}),
            1);
}

// Shuts down with a server that is ready, one that never becomes ready, and none. The middle case
// matters most: the call that waits for the server's health must be cut short and told that it was
// cancelled.
TEST_F(AppSetupTest, ShutDownStopsServersWithoutWaitingOutAStart) {
  struct Case {
    const char* name;
    std::optional<std::string> model;  // none: no server
    bool ready;
  };
  const Case cases[] = {{"running", "not a scenario", true},
                        {"starting", R"({"never_ready":true})", false},
                        {"none", std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quillory::testing::TempDir dir;
    data_ = dir / "data";
    auto services = open(options());
    ASSERT_TRUE(services);
    // Declared after dir and services, so it is destroyed before them. The destructor of a
    // std::async future waits for its task, so the task's references stay valid even if an ASSERT
    // leaves the loop early.
    std::future<std::expected<ai::ServerLease, std::string>> start;
    if (c.model) {
      write_file(dir / "model.gguf", *c.model);
      // ensure_server blocks until the server is ready, so it needs a thread of its own for
      // shut_down to be called in the middle of a start.
      start = std::async(std::launch::async, [&] {
        return services->local_servers().ensure_server(llama(dir / "model.gguf"));
      });
      // A future's result can be taken only once, so the cancelled start below takes its own in
      // the other case.
      if (c.ready) {
        ASSERT_TRUE(start.get());
      }
      // The child must exist before the shut-down; otherwise the "starting" case could pass
      // without a server ever having been launched.
      ASSERT_TRUE(eventually([] { return children().size() == 1; }));
    }
    const auto before = std::chrono::steady_clock::now();
    services->shut_down();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // the health wait is 180 s
    // Checked without a wait: the servers must be gone by the time shut_down returns.
    EXPECT_TRUE(children().empty());
    if (c.model && !c.ready) {
      auto cut = start.get();
      ASSERT_FALSE(cut);
      EXPECT_EQ(cut.error(), "the request was cancelled");
    }
  }
}

}  // namespace
}  // namespace quillory::app
