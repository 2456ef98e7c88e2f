/*
 * Words two failures that run_command answers without running a body: an unbound command and a
 * missing injected parameter.
 */
#include "ipc/command.hpp"

namespace quillory::ipc {

AppError unbound_command_error(std::string_view name) {
  return AppError::internal("the command " + std::string(name) + " is not available in this build");
}

std::string missing_injection_text(std::string_view command, std::string_view parameter) {
  // Any name but "app" gets the state wording.
  return "invalid args `" + std::string(parameter) + "` for command `" + std::string(command) +
         "`: the " + (parameter == "app" ? "application handle" : "application state") +
         " is not available";
}

}  // namespace quillory::ipc
