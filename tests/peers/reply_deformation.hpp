// The ways real models wrap or bend the JSON they are asked for, applied to
// a reply the scripted model server sends (peers/scripted_model.hpp), so
// that a test sees what a user of such a model gets.
//
// Wrappings: a Markdown code fence, a sentence before and after, a
// <think>…</think> block first (holding braces of its own), a byte-order
// mark. Loose writing: a comma after the last member or item, `//` and
// `/* */` comments, line breaks inside strings written raw. Bent values: every number
// and boolean written as a string, every key with its first letter in upper
// case, underscores in keys as spaces, every one-element list given as its
// one value, a key no schema names added to every object. Beyond repair:
// prose alone, without the JSON.
//
// A reply that is no JSON text is sent as it is; the bent values and the
// loose writing give the members in byte order of their keys. Pure; any
// thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillory::peers {

enum class ReplyDeformation {
  code_fence,
  prose_around,
  think_block,
  byte_order_mark,
  trailing_commas,
  comments,
  raw_line_breaks,
  number_strings,
  key_case,
  key_spaces,
  single_values,
  extra_keys,
  prose_only,
};

// Every deformation's name, in the enumeration's order: "code_fence", …
inline constexpr std::array<std::string_view, 13> kReplyDeformationNames = {
    "code_fence",    "prose_around",    "think_block",    "byte_order_mark", "trailing_commas",
    "comments",      "raw_line_breaks", "number_strings", "key_case",        "key_spaces",
    "single_values", "extra_keys",      "prose_only"};

std::string_view deformation_name(ReplyDeformation deformation);

// The reply as a model with this habit gives it.
std::string deform_reply(std::string_view reply, ReplyDeformation deformation);

}  // namespace quillory::peers
