// The front end's bindings module, written from the typed command list, the
// typed event list and the type collection they filled.
//
// The text is a pure function of its inputs (no time, no paths), so a second
// run writes the same bytes. It holds, in order: the import of the transport
// (`invoke`, `listen`, `emit` and the types TransportEvent, TransportWindow
// from the hand-written "./transport" beside it), one exported type per
// collection entry in collection order, CommandResult, `commands` (one async
// function per command in list order) and `events` (one accessor per event).
// Doc texts become doc comments.
#pragma once

#include <string>
#include <vector>

#include "ipc/typed_commands.hpp"
#include "ipc/types.hpp"

namespace quillory::bindings {

std::string typescript_bindings(const ipc::TypeCollection& collection,
                                const std::vector<ipc::CommandDescription>& commands,
                                const std::vector<ipc::EventDescription>& events);

// "job-progress" → "jobProgress".
std::string camel_case_event(std::string_view kebab_name);

}  // namespace quillory::bindings
