// The typed description of one command, built from its Signature: what the
// front end's generated binding sends and receives.
//
// Injected parameters (`app`, `state`) are named among the declared names
// but give no argument. Argument types are described, and so registered in
// the collection, before the result; every command answered as a task has
// the error type AppError, app_info (answered at once) none. Not
// thread-safe: the collection is filled by one thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ipc/types.hpp"

namespace quillory::ipc {

struct ArgDescription {
  std::string name;  // as declared, snake_case; the payload key is its camelCase form
  TypeExpr type;
  bool operator==(const ArgDescription&) const = default;
};

struct CommandDescription {
  std::string name;
  bool asynchronous = true;
  std::vector<std::string> declared_names;  // injected ones first, then the arguments
  std::vector<ArgDescription> args;
  TypeExpr result;                // nothing for a command without a value
  std::optional<TypeExpr> error;  // AppError; none for app_info
  std::string doc;
  bool operator==(const CommandDescription&) const = default;
};

// The description of a command with result R and payload arguments A.
template <class R, class... A>
CommandDescription describe_command(std::string_view name, bool asynchronous, bool injects_app,
                                    bool injects_state,
                                    const std::array<std::string_view, sizeof...(A)>& arg_names,
                                    std::string_view doc, TypeCollection& collection) {
  CommandDescription out{.name = std::string(name),
                         .asynchronous = asynchronous,
                         .declared_names = {},
                         .args = {},
                         .result = {},
                         .error = std::nullopt,
                         .doc = std::string(doc)};
  if (injects_app) out.declared_names.emplace_back("app");
  if (injects_state) out.declared_names.emplace_back("state");
  for (auto arg : arg_names) out.declared_names.emplace_back(arg);
  std::size_t i = 0;
  ((out.args.push_back({std::string(arg_names[i]), describe_type<A>(collection)}), ++i), ...);
  if constexpr (std::is_void_v<R>) {
    out.result = TypeExpr::of(TypeExpr::Kind::nothing);
  } else {
    out.result = describe_type<R>(collection);
  }
  if (asynchronous) out.error = app_error_type_ref(collection);
  return out;
}

}  // namespace quillory::ipc
