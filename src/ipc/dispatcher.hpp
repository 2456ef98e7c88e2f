// The one entry point of every IPC call, whatever the transport: the
// desktop window's bridge, the browser test host and C++ tests all call
// dispatch() with the command's name and its payload.
//
// A name is served only when it equals a command's name whole and with
// case. `app_info` is answered on the calling thread before dispatch()
// returns; every other command becomes a task on the CommandPool, on the
// lane its signature names (a quick command never waits behind one that
// waits on the network or a program), and dispatch() returns at once
// without reading an argument. For each served
// call `done` is called exactly once, on the thread that finished it, with
// the outcome; calls of any commands may run at once and finish in any
// order; an exception that escapes running a command (reading its
// arguments, writing its result) is answered as kind internal, so a pool
// thread never ends the program. For an unknown name dispatch() returns
// false and never calls `done`: the transport answers with
// unknown_command_text as a JSON string.
// The dispatcher takes no lock and keeps no state of its own; it never logs
// a payload or a result.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/command.hpp"
#include "ipc/command_pool.hpp"

namespace quillory::ipc {

using DoneFn = std::function<void(Outcome)>;

class Dispatcher {
 public:
  // Requires: the names of `table` are distinct; `pool` outlives every call.
  Dispatcher(CommandTable table, CommandPool& pool);

  bool dispatch(std::string_view name, Payload payload, app::CallEnv env, DoneFn done) const;

  // The served names, in table order.
  std::vector<std::string> names() const;

 private:
  std::shared_ptr<const CommandTable> table_;  // shared with calls still running
  std::map<std::string, std::size_t, std::less<>> index_;
  CommandPool& pool_;
};

// Dispatches and waits for the outcome; an unknown name gives the
// not-found text as the error value. For C++ tests and the test host; never
// call it on a thread a command body needs (the main loop).
Outcome invoke_blocking(const Dispatcher& dispatcher, std::string_view name, std::string args_json,
                        app::CallEnv env);

}  // namespace quillory::ipc
