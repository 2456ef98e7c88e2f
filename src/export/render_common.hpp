// What the Markdown and HTML renderers share: the picture-address callable
// their caller hands in, the heading-level rule, the walk over a document's
// top-level nodes, and readers of node members (used by every reader of
// documents) that take anything malformed (wrong JSON type, missing
// member, not an object) as empty.
//
// Pure functions; any thread. The renderers never read files: every
// picture address comes from the caller's ImageAddress.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory::exports {

// Maps a picture's `src` (its path relative to the job folder, "" when the
// node has none) to the address written into the output, or to nothing,
// which leaves the picture out entirely. A renderer calls it exactly once
// per top-level "videoFrame", in document order, before it reads that
// node's other attributes, and for no other node; it may keep state.
using ImageAddress = std::function<std::optional<std::string>(std::string_view src)>;

// Whether level-1 headings (the article title) stay in the output.
enum class LevelOne { keep, drop };

// attrs.level of a heading when it is a JSON integer of 0 or more (not
// 1.0, 1e0 or "1"); none otherwise.
std::optional<std::uint64_t> whole_heading_level(const nlohmann::json& heading);

// The level a renderer prints: a JSON integer of 0 or more in attrs.level,
// with 0 read as 1 and anything above 6 as 6; 2 for anything else
// (missing, negative, 1.0, 1e0, text). None when that level is 1 and level
// one is dropped.
std::optional<int> rendered_heading_level(const nlohmann::json& heading, LevelOne level_one);

enum class BlockKind { heading, paragraph, bullet_list, ordered_list, blockquote, video_frame };

// The kind named by the node's `type`, compared exactly; none for any
// other type or a node without a string `type`.
std::optional<BlockKind> block_kind(const nlohmann::json& node);

// The node's "content" array, or an empty array.
const nlohmann::json& node_content(const nlohmann::json& node);
// The node's member `key` when it is a string, else "".
std::string_view string_member(const nlohmann::json& node, std::string_view key);
// The string attribute `key` of the node's "attrs" object, else "".
std::string_view string_attr(const nlohmann::json& node, std::string_view key);

// The href of a "link" mark when it begins "http://" or "https://" (exact,
// case-sensitive); none for any other mark or address.
std::optional<std::string_view> web_link_href(const nlohmann::json& mark);

// `text` wrapped by each entry of the node's "marks" array in order.
std::string apply_marks(const nlohmann::json& node, std::string text,
                        const std::function<std::string(std::string, const nlohmann::json&)>& wrap);

// Whether text in a language (a code as articles store it, "ar", also
// with a region, "he-IL", in any letter case) is written right to left:
// Arabic and Hebrew among the output languages, Persian, Urdu and Yiddish
// besides. Every other text, also "", is left to right.
bool is_right_to_left_language(std::string_view language);

// One character and what an escape writes for it.
struct CharSubstitution {
  char from;
  std::string_view to;
};
// The text with each byte found in `table` replaced, all others copied.
std::string substitute_chars(std::string_view text, std::span<const CharSubstitution> table);

// Each top-level node of the document rendered by `block`, the results
// joined with `separator`; a node it gives nothing for takes no part in
// the join. A document that is not an object or has no "content" array
// gives "".
std::string join_rendered_blocks(
    const nlohmann::json& document, std::string_view separator,
    const std::function<std::optional<std::string>(const nlohmann::json&)>& block);

}  // namespace quillory::exports
