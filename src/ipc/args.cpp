/*
 * Turns a call's payload into a JSON tree and finds arguments in it by key. CallArgs parses once
 * when built and keeps either the tree or the reason it failed, which find() then returns for
 * every key; read_arg wraps that reason with failure().
 */
#include "ipc/args.hpp"

#include <nlohmann/json.hpp>

namespace quillory::ipc {
namespace {

std::expected<util::JsonNode, std::string> parse_payload(const Payload& payload) {
  if (payload.is_raw()) return std::unexpected(std::string("the payload is raw bytes, not JSON"));
  // An empty object lets a call without arguments pass: optional ones read as absent, required
  // ones fail as missing.
  if (payload.text().empty()) return util::JsonNode{.kind = util::JsonNode::Kind::object};
  // A parsed value: a repeated key keeps its later value, as in any JSON object.
  auto value = util::parse_json_value(payload.text());
  if (!value) return std::unexpected(value.error().text());
  return util::value_to_node(*value);
}

}  // namespace

std::string camel_case(std::string_view snake_name) {
  std::string out;
  out.reserve(snake_name.size());
  bool upper_next = false;
  for (char c : snake_name) {
    if (c == '_') {
      upper_next = true;
      continue;
    }
    // Only a to z change: "job_2x" gives "job2x", since the digit uses up the flag.
    out += upper_next && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper_next = false;
  }
  return out;
}

CallArgs::CallArgs(std::string_view command, const Payload& payload)
    : command_(command), root_(parse_payload(payload)) {}

std::expected<const util::JsonNode*, std::string> CallArgs::find(std::string_view key) const {
  if (!root_) return std::unexpected(root_.error());
  const util::JsonNode* found = nullptr;
  for (const auto& member : root_->members) {
    if (member.key == key) found = &member.value;
  }
  // Points into root_, so it is valid only while this CallArgs lives.
  return found;
}

std::string CallArgs::failure(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(reason);
}

std::string CallArgs::missing_key_reason(std::string_view key) const {
  return "command " + command_ + " missing required key " + std::string(key);
}

}  // namespace quillory::ipc
