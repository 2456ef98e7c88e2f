// Price reading: a price that reaches the article through a frame's visible
// text must have been read the same way twice.
//
// When a described frame's visible text holds a digit and a currency mark,
// the frame picture is read twice more by the vision model with the
// "price_read" prompt, first at its own size and then enlarged 1.75 times,
// one request after the other. Only the numbers both readings agree on are
// trusted: each " | " part of the visible text that shows a price is kept
// when all its numbers were agreed, corrected when it holds one number and
// the readings agreed on one other, and otherwise replaced by
// kUnreadablePrice. A reading that fails confirms nothing. The check never
// fails and logs nothing.
//
// Requests go through the given Completer under the route step
// describe_frames. Pure apart from those requests; any thread, one frame
// per call.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_error.hpp"
#include "pipeline/common/llm.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kUnreadablePrice =
    "a price is shown here (it could not be read reliably)";

// The second reading's enlargement.
inline constexpr float kPriceZoom = 1.75f;

// True when the text holds an ASCII digit and one of "$", "€", "£", "USD",
// "EUR", "GBP" (case-sensitive), anywhere and apart.
bool looks_like_price(std::string_view text);

// The " | " parts of a visible text that look like prices, joined with " | ".
std::string price_hint(std::string_view visible_text);

// One reading: the picture (JPEG or PNG bytes) decoded, resized to
// ⌊width × scale⌋ × ⌊height × scale⌋ (Catmull-Rom, at least 1 pixel, 32-bit
// float arithmetic) unless scale is exactly 1, sent as a JPEG of quality 92
// with the "price_read" prompt, schema "prices", temperature 0, 1000 tokens,
// light. The prices as printed, unchanged. Errors: bad_output with the
// decoder's or encoder's text, or "unparseable reply: " and the reader's
// message; other with the renderer's message; the router's error unchanged.
// A picture that does not decode is never sent.
std::expected<std::vector<std::string>, ai::AiError> read_prices(Completer& completer,
                                                                 std::string_view picture,
                                                                 std::string_view hint,
                                                                 float scale);

// The visible text rewritten part by part against the numbers of the two
// readings (the first gives the order, the second confirms; values are
// compared, text::read_digit_numbers, so "$1,199" and "USD 1199" agree).
// A corrected number is written as the first reading wrote it. Parts that
// do not look like prices stay; the number and order of parts never
// change.
std::string merge_price_readings(std::string_view visible_text, std::span<const std::string> first,
                                 std::span<const std::string> second);

// The whole check for one described frame: nothing happens unless the
// visible text looks like a price; otherwise two readings, then the merge
// (with no prices when either reading failed).
std::string check_prices(Completer& completer, std::string_view visible_text,
                         std::string_view picture);

}  // namespace quillory::pipeline
