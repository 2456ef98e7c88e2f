/*
 * Registers five update operations as deferred handlers. A call is copied into a job on the pool,
 * which runs run_update_operation to its end and hands the result to that call's answer: the JSON
 * text on success, the error's message on failure. Progress sent during the run goes out through
 * the shared sink before the answer does.
 */
#include "shell/updater_bridge.hpp"

#include <string>
#include <utility>

#include "ipc/command_pool.hpp"
#include "ipc/results.hpp"
#include "shell/event_sink.hpp"
#include "shell/operations.hpp"
#include "shell/updater_operations.hpp"

namespace quillory::shell {

namespace {

constexpr std::string_view kPoolOperations[] = {"updater.check", "updater.download",
                                                "updater.install", "updater.download_and_install",
                                                "resources.close"};

}  // namespace

void add_updater_operations(ShellOperations& operations, Updater& updater, ipc::CommandPool& pool,
                            std::shared_ptr<ShellEventSink> events, util::CancelToken cancel) {
  for (const std::string_view name : kPoolOperations) {
    operations.handle_later(std::string(name), [name, &updater, &pool, events, cancel](
                                                   const std::string& args,
                                                   ShellOperations::Answer answer) {
      // `args` is copied and `answer` moved because the job may run after the handler has
      // returned; `updater` goes in by reference.
      pool.post([name, &updater, events, cancel, args, answer = std::move(answer)] {
        const auto emit = [&events](std::string_view event, const std::string& payload) {
          if (events) events->send(std::string(event), payload);
        };
        const auto done = run_update_operation(
            updater,
            {.operation = name, .args_json = args, .emit_to_page = emit, .cancel = cancel});
        answer(done ? ipc::Outcome::success(*done) : ipc::outside_failure(done.error().message()));
      });
    });
  }
}

}  // namespace quillory::shell
