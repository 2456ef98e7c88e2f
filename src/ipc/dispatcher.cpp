/*
 * Finds a command by name and runs its table entry, either on the calling thread or as a pool
 * task. Both paths go through run_entry, which turns an escaped exception into an error outcome.
 * The table and index are filled once in the constructor and only read afterwards, which is why
 * calls need no lock.
 */
#include "ipc/dispatcher.hpp"

#include <exception>
#include <future>
#include <new>

namespace quillory::ipc {
namespace {

// The bodies' own exceptions are caught where they run; this catches what
// reading the arguments or writing the result may throw (memory running
// out), so a call is answered and a pool thread never ends the program.
Outcome run_entry(const CommandEntry& entry, const Payload& payload, const app::CallEnv& env) {
  try {
    return entry.run(payload, env);
  } catch (const std::bad_alloc&) {
    return app_error_outcome(AppError::internal("not enough memory for this command"));
  } catch (const std::exception& e) {
    return app_error_outcome(AppError::internal(e.what()));
  } catch (...) {
    return app_error_outcome(AppError::internal("unknown error"));
  }
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table, CommandPool& pool)
    : table_(std::make_shared<const CommandTable>(std::move(table))), pool_(pool) {
  // Emplace keeps the first of two equal names, so a later duplicate would be listed by names()
  // but never run.
  for (std::size_t i = 0; i < table_->size(); ++i) index_.emplace((*table_)[i].name, i);
}

bool Dispatcher::dispatch(std::string_view name, Payload payload, app::CallEnv env,
                          DoneFn done) const {
  auto found = index_.find(name);
  if (found == index_.end()) return false;
  const CommandEntry& entry = (*table_)[found->second];
  if (entry.answer == Answer::at_once) {
    done(run_entry(entry, payload, env));
    return true;
  }
  // The entry is captured by reference into the table; the captured shared pointer keeps that
  // table alive until the task ends, even if the dispatcher is gone.
  pool_.post([table = table_, &entry, payload = std::move(payload), env = std::move(env),
              done = std::move(done)] { done(run_entry(entry, payload, env)); },
             entry.answer == Answer::as_quick_task ? Lane::quick : Lane::waits);
  return true;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(table_->size());
  for (const auto& entry : *table_) out.push_back(entry.name);
  return out;
}

Outcome invoke_blocking(const Dispatcher& dispatcher, std::string_view name, std::string args_json,
                        app::CallEnv env) {
  // DoneFn must be copyable and a promise is not, hence the shared pointer.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto outcome = promise->get_future();
  if (!dispatcher.dispatch(name, Payload::json(std::move(args_json)), std::move(env),
                           [promise](Outcome o) { promise->set_value(std::move(o)); })) {
    return outside_failure(unknown_command_text(name));
  }
  return outcome.get();
}

}  // namespace quillory::ipc
