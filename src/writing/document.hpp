// The editor document: the article body as the program stores, shows,
// exports and publishes it, held as a generic JSON value.
//
// A document is a root {"type":"doc","content":[block nodes]}; blocks are
// "heading" (attrs level and sometimes id), "paragraph", "bulletList" and
// "orderedList" of "listItem", "blockquote" (attrs timestampMs) and
// "videoFrame" (attrs frameId, timestampMs, src, caption, alt); text nodes
// carry "text" and optional "marks". Members a node type does not list are
// not written and are ignored by readers. A picture's `src` is the frame
// record's path relative to the job folder, copied, never read here:
// whoever opens it resolves it inside the job folder first.
//
// Stored as compact JSON with the members of every object in ascending
// byte order. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "media/frame_record.hpp"
#include "writing/article.hpp"

namespace quillory::writing {

// The words of the text nodes under `value` (a node, a document or a list
// of nodes): arrays are summed; an object counts its own words only when
// its `type` is exactly "text" and its `text` is a string, then adds the
// count of its `content` member, whatever that holds. Attributes never
// count. A word is a run of characters that are not White_Space.
uint64_t count_document_words(const nlohmann::json& value);

// The saving rule for a document sent by the window: the text parses as
// JSON and its root's `type` is the string "doc".
bool is_document_text(std::string_view text);

// The stored form: compact, members in ascending byte order.
std::string document_text(const nlohmann::json& document);

// A text node of the string trimmed of White_Space at both ends (inner
// characters untouched, no marks); none when nothing is left.
std::optional<nlohmann::json> text_node(std::string_view text);
// A paragraph holding text_node(text); none when that is none.
std::optional<nlohmann::json> paragraph_node(std::string_view text);

// The document of a finished article, in order: title (level 1), summary
// (one italic text node), intro, each section's heading (level 2 with the
// section's id) and blocks, conclusion, and the FAQ under a level-2
// heading "Frequently asked questions" in the article's language
// (fixed_texts, id "faq") with questions at level 3. Blank texts give no node; a list of only blank
// items gives none; a figure always gives a picture, from the first record whose id equals its
// frameId byte for byte ("" and 0 when none does). Lists are always bullet
// lists; no text is parsed for markup. Cannot fail.
nlohmann::json build_article_document(const Article& article,
                                      std::span<const media::FrameRecord> frames);

}  // namespace quillory::writing
