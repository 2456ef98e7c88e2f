/*
 * Starts the real services, window and bridge for the bridge tests, and drives them from the
 * test's own thread. The constructor puts model files in place and opens the services. open() then
 * builds the window and the bridge on top of them, so it must come before page(), which reads from
 * the window. Waits go through spin_until, so the main loop keeps running while a test waits.
 */
#include "shell/bridge_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/app_state.hpp"
#include "ipc/command_table.hpp"
#include "models/catalog.hpp"
#include "models/files.hpp"
#include "platform/process.hpp"
#include "shell/gtk_testing.hpp"
#include "support/memory_credentials.hpp"

namespace quillory::shell::testing {

namespace {

namespace fs = std::filesystem;

// The model files of `role` as sparse files of their catalogue sizes, so
// that a job in local mode may be created.
void install_model(const fs::path& data_dir, models::ModelRole role) {
  // Only the first catalogue entry with the role is installed.
  for (const auto& model : models::catalog()) {
    if (model.role != role) continue;
    for (const auto& file : model.files) {
      const fs::path path = models::model_file_path(data_dir, model, file);
      fs::create_directories(path.parent_path());
      // resize_file needs an existing file, so an empty one is created and closed first.
      std::ofstream(path, std::ios::binary).flush();
      fs::resize_file(path, file.size_bytes);
    }
    return;
  }
}

}  // namespace

bool run_program(const std::string& program, std::vector<std::string> args) {
  auto child = platform::ChildProcess::spawn(program, args);
  if (!child) return false;
  std::optional<platform::ExitStatus> status;
  spin_until([&] {
    auto now = child->try_wait();
    // The outer check is for a failed query, the inner one for a child still running. Either
    // leaves `status` empty, and the polling goes on until spin_until gives up, which counts as
    // false.
    if (now && *now) status = **now;
    return status.has_value();
  });
  return status && status->success();
}

bool xdotool(std::vector<std::string> args) {
  return run_program("/usr/bin/xdotool", std::move(args));
}

void pause_loop(std::chrono::milliseconds time) {
  // The condition never holds, so only the time limit ends the wait.
  spin_until([] { return false; }, time);
}

void BridgeTest::screenshot(const std::string& name) {
  const fs::path folder = QUILLORY_SCREENSHOTS_DIR;
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".png");
  // A failed ASSERT leaves this function only; the calling test goes on, though marked as failed.
  ASSERT_TRUE(run_program("/usr/bin/import", {"-window", "root", file.string()}));
  std::cout << "screenshot: " << file.string() << "\n";
}

void BridgeTest::SetUpTestSuite() {
  setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to start
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
}

BridgeTest::BridgeTest() {
  const fs::path data = dir_ / "com.quillory.app";
  install_model(data, models::ModelRole::speech);
  install_model(data, models::ModelRole::vision);
  auto opened = app::AppServices::open(
      {.data_dir = data,
       .events = events_,
       .supervise_servers = false,
       .manage_models = false,
       .credentials = std::make_unique<quillory::testing::MemoryCredentialStore>(),
       .model_hub = "http://127.0.0.1:9"});
  // ASSERT cannot be used in a constructor; the exception keeps the test body from running without
  // services.
  if (!opened) throw std::runtime_error(opened.error().error.text());
  services_ = std::move(*opened);
  state_ = app::app_state_over(services_);
}

BridgeTest::~BridgeTest() {
  // The bridge was installed on the window, so it goes first, and both go while the dispatcher,
  // state and launcher still exist.
  bridge_.reset();
  window_.reset();
}

MainWindow& BridgeTest::open() {
  window_.emplace(context_, context_.config.windows.at(0), dir_ / "com.quillory.app", [] {});
  bridge_ = install_bridge(*window_, {.dispatcher = &dispatcher_,
                                      .permissions = &context_.permissions,
                                      .origin = AppOrigin::of_build(BuildKind::release, {}),
                                      .state = state_,
                                      .events = events_,
                                      .app = {.launcher = launcher_},
                                      .restart = [this] { ++restarts_; }});
  // Loaded only once the bridge is installed, so that the page's scripts can find it.
  window_->open_start_page();
  // EXPECT, because ASSERT does not compile in a function that returns a value.
  EXPECT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(window_->web_view()); }));
  EXPECT_EQ(page("return document.getElementById('state').textContent"), "probe ready");
  return *window_;
}

std::string BridgeTest::page(const std::string& body) {
  return call_page(window_->web_view(), body);
}

std::string BridgeTest::page_until(const std::string& expression, const std::string& wanted) {
  std::string last;
  // The expression is evaluated anew on each try, so it should have no side effects. On a timeout
  // the last value is returned, and the caller's EXPECT_EQ can show it.
  spin_until([&] {
    last = page("return " + expression);
    return last == wanted;
  });
  return last;
}

}  // namespace quillory::shell::testing
