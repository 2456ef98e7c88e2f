// A test program: the shell's application around the bridge probe page,
// with the bridge's restart wired to the application's. Each start appends
// one line to the file named by QUILLORY_RESTART_MARKER; the first start
// asks for a restart from the page once it has loaded, the second ends
// with status 0.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ipc/command_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/application.hpp"
#include "shell/bridge.hpp"
#include "shell/context/generated_context.hpp"

namespace {

using namespace quillory;

int starts_so_far(const char* marker) {
  std::ifstream in(marker);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* script = "__QUILLORY_BRIDGE__.operation('process.restart')";
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

int main() {
  const char* marker = std::getenv("QUILLORY_RESTART_MARKER");
  if (marker == nullptr) return 2;
  const int start = starts_so_far(marker) + 1;
  std::ofstream(marker, std::ios::app) << "start " << start << "\n";

  const auto context = shell::build_generated_context(shell::embedded_front_end());
  auto app = shell::Application::build(context);
  if (!app) return 3;
  ipc::CommandPool pool(2);
  ipc::Dispatcher dispatcher(ipc::command_table(), pool);
  std::unique_ptr<shell::WindowBridge> bridge;
  return (*app)->run(
      [&](shell::Application& a) -> std::expected<void, std::string> {
        shell::MainWindow* window = a.window("main");
        if (window == nullptr) return std::unexpected("no window");
        bridge = shell::install_bridge(
            *window, {.dispatcher = &dispatcher,
                      .permissions = &context.permissions,
                      .origin = shell::AppOrigin::of_build(shell::BuildKind::release, {}),
                      .restart = [&a] { a.restart(); }});
        if (start == 1) {
          g_signal_connect(window->web_view(), "load-changed", G_CALLBACK(on_load_changed),
                           nullptr);
        } else {
          a.exit(0);
        }
        return {};
      },
      [&](shell::Application&, shell::RunEvent event) {
        if (event == shell::RunEvent::exit) bridge.reset();
      });
}
