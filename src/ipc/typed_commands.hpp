// The typed command list and the typed event list: everything the bindings
// generator needs besides the type collection.
//
// The command list is built from the same table the dispatcher serves (one
// registration gives both), in table order. The events follow, in their
// desktop registration order, each with its name and payload type; they are
// registered after the commands. Both only add to the collection given.
#pragma once

#include <string>
#include <vector>

#include "ipc/command.hpp"
#include "ipc/types.hpp"

namespace quillory::ipc {

struct EventDescription {
  std::string name;  // kebab-case, as the desktop emits it
  TypeExpr payload;
  bool operator==(const EventDescription&) const = default;
};

// The descriptions of `table`'s commands, in its order.
std::vector<CommandDescription> describe_commands(const CommandTable& table,
                                                  TypeCollection& collection);
// The descriptions of the program's command table.
std::vector<CommandDescription> typed_command_list(TypeCollection& collection);
// The six job events.
std::vector<EventDescription> typed_event_list(TypeCollection& collection);

}  // namespace quillory::ipc
