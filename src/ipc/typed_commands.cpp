/*
 * Describes the commands and job events for the typed bindings, adding the types they use to the
 * one collection the caller passes through.
 */
#include "ipc/typed_commands.hpp"

#include <variant>

#include "ipc/command_table.hpp"
#include "jobs/events.hpp"

namespace quillory::ipc {

std::vector<CommandDescription> describe_commands(const CommandTable& table,
                                                  TypeCollection& collection) {
  std::vector<CommandDescription> out;
  out.reserve(table.size());
  for (const auto& entry : table) out.push_back(entry.describe(collection));
  return out;
}

std::vector<CommandDescription> typed_command_list(TypeCollection& collection) {
  return describe_commands(command_table(), collection);
}

std::vector<EventDescription> typed_event_list(TypeCollection& collection) {
  // kJobEventNames follows the alternatives of JobEvent.
  static_assert(std::size(jobs::kJobEventNames) == std::variant_size_v<jobs::JobEvent>);
  std::vector<EventDescription> out;
  // Expands once per JobEvent alternative, in order: index 0 pairs the first event name with the
  // first alternative's type. The assertion above keeps the name lookup within bounds.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.push_back({std::string(jobs::kJobEventNames[I]),
                    type_ref<std::variant_alternative_t<I, jobs::JobEvent>>(collection)}),
     ...);
  }
  (std::make_index_sequence<std::variant_size_v<jobs::JobEvent>>{});
  return out;
}

}  // namespace quillory::ipc
