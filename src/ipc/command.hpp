// One command as the dispatcher runs it and the bindings describe it.
//
// A Signature states a command's fixed facts once: its name, whether it is
// answered at once on the delivering thread (app_info alone) or on which
// lane of the command pool it runs (ipc/command_pool.hpp), what the shell
// injects (`app` before `state`), its payload arguments in declaration order
// (their C++ types are the template arguments, their snake_case names the
// array), its result type and its documentation text. bind_command pairs a
// signature with a body and gives the type-erased entry the dispatcher
// serves; the same signature gives the entry's typed description
// (`describe`, which registers the types it names in the collection given).
//
// Running an entry resolves the parameters in declaration order — `app`,
// `state`, then each payload argument by its key — and the first that
// fails ends the call with its JSON string; the body does not run. Then
// the body's result is written by its field table, or its AppError becomes
// {"kind","message"}. An entry without a body answers kind internal with
// one sentence naming the command. An exception escaping a body becomes
// kind internal with its text. Entries are immutable; any thread may run
// one, also several calls of one entry at once.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "error.hpp"
#include "ipc/args.hpp"
#include "ipc/command_description.hpp"
#include "ipc/results.hpp"

namespace quillory::ipc {

// The parameters the shell supplies instead of the page.
struct Injections {
  bool app = false;
  bool state = false;
  bool operator==(const Injections&) const = default;
};
inline constexpr Injections kInjectsNothing{};
inline constexpr Injections kInjectsState{.state = true};
inline constexpr Injections kInjectsApp{.app = true};
inline constexpr Injections kInjectsAppAndState{.app = true, .state = true};

// at_once: on the delivering thread (app_info alone); as_task: on the
// pool's lane for bodies that may wait (the network, another program, a
// dialog, the credential store); as_quick_task: on its quick lane, for
// bodies that only read and write the database and the data folder, and
// for the reads a page makes on load (command_table.hpp).
enum class Answer { at_once, as_task, as_quick_task };

// R: the result type (void for none); A: the payload argument types,
// std::optional<T> for an optional one.
template <class R, class... A>
struct Signature {
  using Result = R;
  std::string_view name;
  Injections injected;
  std::array<std::string_view, sizeof...(A)> arg_names;  // snake_case, payload arguments only
  std::string_view doc;  // each line begins with one space; lines joined by "\n"
  Answer answer = Answer::as_task;
};

template <class R, class... A>
using Body = std::function<std::expected<R, AppError>(const app::CallEnv&, A...)>;

struct ArgKey {
  std::string name;  // as declared, snake_case
  std::string key;   // the payload key, camelCase
  bool optional = false;
  bool operator==(const ArgKey&) const = default;
};

struct CommandEntry {
  std::string name;
  Answer answer = Answer::as_task;
  Injections injected;
  std::vector<ArgKey> args;
  std::string doc;
  std::function<Outcome(const Payload&, const app::CallEnv&)> run;
  std::function<CommandDescription(TypeCollection&)> describe;
};

using CommandTable = std::vector<CommandEntry>;

// The answer of a command whose body is not bound in this build.
AppError unbound_command_error(std::string_view name);
// The failure text of an injected parameter the call lacks ("app", "state").
std::string missing_injection_text(std::string_view command, std::string_view parameter);

namespace detail {

template <class R>
Outcome write_result(const std::expected<R, AppError>& result) {
  if (!result) return app_error_outcome(result.error());
  if constexpr (std::is_void_v<R>) {
    return Outcome::success("null");
  } else {
    return result_outcome(result_to_json(*result));
  }
}

template <class R, class... A, std::size_t... I>
Outcome run_command(const Signature<R, A...>& sig, const Body<R, A...>& body,
                    const Payload& payload, const app::CallEnv& env, std::index_sequence<I...>) {
  if (sig.injected.app && !env.app) return outside_failure(missing_injection_text(sig.name, "app"));
  if (sig.injected.state && !env.state)
    return outside_failure(missing_injection_text(sig.name, "state"));
  // Unused by commands without payload arguments.
  [[maybe_unused]] const CallArgs args(sig.name, payload);
  [[maybe_unused]] const std::array<std::string, sizeof...(A)> keys{
      camel_case(sig.arg_names[I])...};
  std::tuple<std::optional<A>...> values;
  std::string failure;
  [[maybe_unused]] auto read_one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
    using T = std::tuple_element_t<J, std::tuple<A...>>;
    auto value = read_arg<T>(args, keys[J]);
    if (!value) failure = std::move(value.error());
    if (value) std::get<J>(values).emplace(std::move(*value));
    return value.has_value();
  };
  // && stops at the first argument that fails: later ones are not read.
  if (!(read_one(std::integral_constant<std::size_t, I>{}) && ...)) return outside_failure(failure);
  if (!body) return app_error_outcome(unbound_command_error(sig.name));
  std::expected<R, AppError> result = std::unexpected(AppError::internal("unknown error"));
  try {
    result = body(env, std::move(*std::get<I>(values))...);
  } catch (const std::exception& e) {
    result = std::unexpected(AppError::internal(e.what()));
  } catch (...) {
  }
  return write_result(result);
}

}  // namespace detail

// `body`: anything callable as a Body<R, A...>; none leaves the command unbound.
template <class R, class... A, class F = Body<R, A...>>
CommandEntry bind_command(const Signature<R, A...>& sig, F callable = {}) {
  Body<R, A...> body(std::move(callable));
  CommandEntry entry{.name = std::string(sig.name),
                     .answer = sig.answer,
                     .injected = sig.injected,
                     .doc = std::string(sig.doc)};
  std::size_t i = 0;
  ((entry.args.push_back(ArgKey{std::string(sig.arg_names[i]), camel_case(sig.arg_names[i]),
                                IsOptionalArg<A>::value}),
    ++i),
   ...);
  entry.run = [sig, body = std::move(body)](const Payload& payload, const app::CallEnv& env) {
    return detail::run_command(sig, body, payload, env, std::index_sequence_for<A...>{});
  };
  entry.describe = [sig](TypeCollection& collection) {
    return describe_command<R, A...>(sig.name, sig.answer != Answer::at_once, sig.injected.app,
                                     sig.injected.state, sig.arg_names, sig.doc, collection);
  };
  return entry;
}

}  // namespace quillory::ipc
