// The self-update operations on a window's shell operations.
//
// "updater.check", "updater.download", "updater.install",
// "updater.download_and_install" and "resources.close" run on the command
// pool (a check or a download takes as long as the network does) and answer
// the page through the main loop, so the window stays responsive meanwhile.
// A failure answers the updater's message as text. Download progress goes
// to the pages through the event sink, in order with the other events.
// "process.restart" stays the window's own: the program's exit path.
//
// Requires: main thread; `updater` and `pool` outlive every call handed to
// the pool (declare them before the pool that runs the calls), `cancel`
// ends running checks and downloads when the program stops.
#pragma once

#include <memory>

#include "util/cancel.hpp"

namespace quillory::ipc {
class CommandPool;
}

namespace quillory::shell {

class ShellEventSink;
class ShellOperations;
class Updater;

void add_updater_operations(ShellOperations& operations, Updater& updater, ipc::CommandPool& pool,
                            std::shared_ptr<ShellEventSink> events, util::CancelToken cancel = {});

}  // namespace quillory::shell
