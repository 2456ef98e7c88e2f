// Reading a command's payload arguments.
//
// A payload is the JSON text of an object keyed by the camelCase forms of
// the declared argument names (`job_id` travels as `jobId`), or raw bytes,
// which no command reads. It is parsed once per call, on the command's
// thread; keys match exactly, with case, and undeclared keys are ignored.
// - a required argument whose key is missing fails with "command {cmd}
//   missing required key {key}"; a present key, null included, goes to the
//   argument's reader;
// - an optional argument (std::optional<T>) whose key is missing or null
//   is absent;
// - the readers are the shared strict JSON reader over a parsed value:
//   text must be a JSON string, a boolean true or false, an integer a JSON
//   integer within its type (no fraction, no exponent), an enumeration one
//   of its names with case, a record its object (unknown keys ignored);
// - every failure is one text, "invalid args `{key}` for command `{cmd}`:
//   {reason}", which the call answers as a JSON string.
// Pure functions and a value owned by one call; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_codec.hpp"

namespace quillory::ipc {

class Payload {
 public:
  // Empty text stands for a call without an argument object.
  static Payload json(std::string text) { return Payload(std::move(text), false); }
  static Payload raw_bytes() { return Payload({}, true); }

  bool is_raw() const { return raw_; }
  const std::string& text() const { return text_; }

 private:
  Payload(std::string text, bool raw) : text_(std::move(text)), raw_(raw) {}
  std::string text_;
  bool raw_;
};

// "job_id" → "jobId": every underscore dropped, the letter after it upper-cased.
std::string camel_case(std::string_view snake_name);

// One call's parsed payload.
class CallArgs {
 public:
  CallArgs(std::string_view command, const Payload& payload);

  // The value under `key`; nullptr when the key is missing. A raw payload
  // or text that is not JSON gives the reason instead.
  std::expected<const util::JsonNode*, std::string> find(std::string_view key) const;
  // "invalid args `{key}` for command `{cmd}`: {reason}".
  std::string failure(std::string_view key, std::string_view reason) const;
  std::string missing_key_reason(std::string_view key) const;

 private:
  std::string command_;
  std::expected<util::JsonNode, std::string> root_;
};

// How an argument type is read from its JSON value; specialise where a type
// has a reader of its own.
template <class T>
struct ArgReader {
  static util::json::Read<T> read(const util::JsonNode& value) {
    return util::json::Codec<T>::read(value, util::json::ReadContext::for_value());
  }
};

template <class T>
struct IsOptionalArg : std::false_type {};
template <class T>
struct IsOptionalArg<std::optional<T>> : std::true_type {};

// The argument under `key`, or the failure text.
template <class T>
std::expected<T, std::string> read_arg(const CallArgs& args, std::string_view key) {
  auto value = args.find(key);
  if (!value) return std::unexpected(args.failure(key, value.error()));
  if constexpr (IsOptionalArg<T>::value) {
    if (*value == nullptr || (*value)->kind == util::JsonNode::Kind::null) return T();
    auto inner = ArgReader<typename T::value_type>::read(**value);
    if (!inner) return std::unexpected(args.failure(key, inner.error().text()));
    return T(std::move(*inner));
  } else {
    if (*value == nullptr) return std::unexpected(args.failure(key, args.missing_key_reason(key)));
    auto read = ArgReader<T>::read(**value);
    if (!read) return std::unexpected(args.failure(key, read.error().text()));
    return std::move(*read);
  }
}

}  // namespace quillory::ipc
