// The texts of a section's blocks: listed in block order, or each
// paragraph and list item passed through one function.
//
// List items follow one rule in every pass: each item is passed on its
// own, an item that comes back empty is dropped, and a list left without
// items is removed. Pure functions; any thread.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/blocks.hpp"

namespace quillory::text {

// The texts of the blocks in block order: paragraph, heading and quote
// texts, every list item, figure captions (never ids or alt texts).
std::vector<std::string_view> flatten_text_lists(std::span<const Block> blocks);

using TextPass = std::function<std::string(std::string_view)>;

// Each paragraph text and list item through `pass`; emptied paragraphs and
// items go, and a list left without items with them. Other blocks stay.
std::vector<Block> pass_texts(std::vector<Block> blocks, const TextPass& pass);

}  // namespace quillory::text
