/*
 * Turns a clean JSON reply into a bent one by wrapping the untouched text, by rewriting the parsed
 * value with a writer that allows loose JSON, or by copying the value with changed keys or members
 * and dumping it normally. deform_reply parses first, so text that is not JSON skips all of this,
 * and then picks the path. Wrapped replies keep their spacing and key order, while the other paths
 * write compactly from the parsed value.
 */
#include "peers/reply_deformation.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace quillory::peers {
namespace {

using nlohmann::json;

// The flags are independent; with all of them off, the writer gives strict JSON.
struct LooseWriting {
  bool trailing_commas = false;
  bool comments = false;
  bool raw_line_breaks = false;
};

void write_string(std::string& out, std::string_view text, const LooseWriting& loose) {
  out += '"';
  for (char c : text) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for control
    // characters below without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n' && loose.raw_line_breaks) {
      out += c;
    } else if (byte < 0x20) {
      out += fmt::format("\\u{:04x}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
}

void write_value(std::string& out, const json& value, const LooseWriting& loose) {
  if (value.is_string()) return write_string(out, value.get_ref<const std::string&>(), loose);
  if (!value.is_structured()) {
    out += value.dump();
    return;
  }
  const bool object = value.is_object();
  out += object ? '{' : '[';
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it != value.begin()) out += ',';
    // Brackets inside comments, so that a reader that keeps them breaks.
    if (loose.comments) out += "\n// the next part {\n";
    if (object) {
      write_string(out, it.key(), loose);
      out += ':';
    }
    write_value(out, *it, loose);
  }
  // An empty list or object gets no comma, since there is no last item for it to follow. {"a":1}
  // ends as {"a":1, with a line break before the brace.
  if (!value.empty() && loose.trailing_commas) out += ",\n";
  if (loose.comments) out += " /* end ] */ ";
  out += object ? '}' : ']';
}

std::string loosely_written(const json& value, LooseWriting loose) {
  std::string out;
  write_value(out, value, loose);
  return out;
}

// Changes ASCII letters only: "frame_type" becomes "Frame_type", and a key opening with another
// character stays as it is.
std::string first_letter_upper(std::string key) {
  if (!key.empty() && key[0] >= 'a' && key[0] <= 'z')
    key[0] = static_cast<char>(key[0] - 'a' + 'A');
  return key;
}

std::string underscores_as_spaces(std::string key) {
  for (char& c : key)
    if (c == '_') c = ' ';
  return key;
}

// The value with one of the bent forms applied at every level.
json bent(const json& value, ReplyDeformation deformation) {
  using D = ReplyDeformation;
  if (value.is_array()) {
    json out = json::array();
    for (const json& item : value) out.push_back(bent(item, deformation));
    // Items are bent before the size is checked, so nesting collapses from the inside: [["a"]]
    // becomes "a". Empty and longer lists stay lists.
    if (deformation == D::single_values && out.size() == 1) return out[0];
    return out;
  }
  if (value.is_object()) {
    json out = json::object();
    for (const auto& [key, member] : value.items()) {
      std::string name = key;
      if (deformation == D::key_case) name = first_letter_upper(key);
      if (deformation == D::key_spaces) name = underscores_as_spaces(key);
      // Keys that bend to the same name share one member, and the later one in key order wins.
      out[name] = bent(member, deformation);
    }
    if (deformation == D::extra_keys) out["model_note"] = "written with care";
    return out;
  }
  // 0.9 becomes "0.9" and true becomes "true"; null and strings fall through unchanged.
  if (deformation == D::number_strings && (value.is_number() || value.is_boolean()))
    return value.dump();
  return value;
}

}  // namespace

std::string_view deformation_name(ReplyDeformation deformation) {
  // The cast relies on the names standing in the enumeration's order; a value beyond them makes
  // at() throw.
  return kReplyDeformationNames.at(static_cast<size_t>(deformation));
}

std::string deform_reply(std::string_view reply, ReplyDeformation deformation) {
  const json value = json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::string(reply);
  using D = ReplyDeformation;
  switch (deformation) {
    case D::code_fence: return fmt::format("```json\n{}\n```\n", reply);
    case D::prose_around:
      return fmt::format("Here is the JSON you asked for:\n\n{}\n\nI hope this helps.", reply);
    case D::think_block:
      return fmt::format(
          "<think>\nThe answer takes the form {{\"like\": [\"this\"]}}; I will write it now.\n"
          "</think>\n\n{}",
          reply);
    case D::byte_order_mark: return "\xEF\xBB\xBF" + std::string(reply);
    case D::trailing_commas: return loosely_written(value, {.trailing_commas = true});
    case D::comments: return loosely_written(value, {.comments = true});
    case D::raw_line_breaks: return loosely_written(value, {.raw_line_breaks = true});
    case D::prose_only: return "I looked at this carefully, and everything in it seems fine.";
    case D::number_strings:
    case D::key_case:
    case D::key_spaces:
    case D::single_values:
    case D::extra_keys: return bent(value, deformation).dump();
  }
  // Reached only by a value outside the enumeration. Leaving out a default label lets compilers
  // warn when a new enumerator has no case.
  return std::string(reply);
}

}  // namespace quillory::peers
