// The window with its bridge in this process, around the bridge probe page
// embedded into the test program, over the program's real set-up (a fresh
// data folder, keys in memory, the speech and vision models present as
// sparse files), the real dispatcher and the shell's event sink. Links
// that leave go to a recording launcher.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "ipc/command_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/launcher.hpp"
#include "shell/bridge.hpp"
#include "shell/context/generated_context.hpp"
#include "shell/window.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell::testing {

class RecordingLauncher final : public platform::Launcher {
 public:
  std::vector<std::string> opened;  // main thread only
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
};

// Runs a program (no shell) to its end while the main loop goes on; true
// when it exited with status 0.
bool run_program(const std::string& program, std::vector<std::string> args);
bool xdotool(std::vector<std::string> args);
// Lets the main loop run for `time`.
void pause_loop(std::chrono::milliseconds time);

class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();

  BridgeTest();
  ~BridgeTest() override;

  // The window with its bridge and the probe page loaded.
  MainWindow& open();
  // `body` run as an async function in the page; see call_page.
  std::string page(const std::string& body);
  // The page's value of `expression` once it equals `wanted`, or its last value.
  std::string page_until(const std::string& expression, const std::string& wanted);
  // The screen as "<name>.png" in the build tree's screenshot folder; the
  // path goes to the test output.
  void screenshot(const std::string& name);

  const AppContext context_ = build_generated_context(embedded_front_end());
  quillory::testing::TempDir dir_;
  std::shared_ptr<ShellEventSink> events_ = std::make_shared<ShellEventSink>();
  std::shared_ptr<app::AppServices> services_;
  std::shared_ptr<app::AppState> state_;
  ipc::CommandPool pool_{4};
  ipc::Dispatcher dispatcher_{ipc::command_table(), pool_};
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  int restarts_ = 0;
  std::optional<MainWindow> window_;
  std::unique_ptr<WindowBridge> bridge_;
};

}  // namespace quillory::shell::testing
