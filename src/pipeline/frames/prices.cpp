/*
 * Checks the prices in a frame's visible text against two separate model readings of the same
 * picture. check_prices builds a hint from the price-like parts, calls read_prices at two scales
 * and passes both lists to merge_price_readings. The merge reduces the lists to the numbers found
 * in both, then splits the text, rewrites each part on its own and joins the parts again. Numbers
 * are compared by value throughout, while their written form matters just for putting a correction
 * into the text. No state is kept between calls.
 */
#include "pipeline/frames/prices.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "media/image.hpp"
#include "pipeline/frames/describe.hpp"
#include "prompts/render.hpp"
#include "text/numbers.hpp"
#include "util/base64.hpp"
#include "util/json_codec.hpp"
#include "util/unicode.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {

struct PriceReply {
  std::vector<std::string> prices;
};

}  // namespace quillory::pipeline

namespace quillory::util::json {
// Tells the JSON reader which key fills PriceReply. It has to be declared before read_prices,
// because the call to read_json_value there uses this specialization.
template <>
struct Record<pipeline::PriceReply> {
  static constexpr std::string_view name = "PriceReply";
  static constexpr auto fields = std::tuple{field("prices", &pipeline::PriceReply::prices)};
};
}  // namespace quillory::util::json

namespace quillory::pipeline {
namespace {

constexpr std::string_view kPartSeparator = " | ";

// The views point into the caller's text, which must outlive them. Empty text gives one empty part
// and a trailing separator gives an empty last part, so join_parts restores the same number of
// parts.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = text.find(kPartSeparator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + kPartSeparator.size());
  }
}

std::string join_parts(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += kPartSeparator;
    out += parts[i];
  }
  return out;
}

// ⌊v⌋ as u32 in 32-bit float arithmetic: NaN and negatives 0, past the range the largest value.
uint32_t scaled_side(uint32_t side, float scale) {
  // The cast further down cuts off the fraction: a side of 101 at 1.75 is 176.75 and becomes 176.
  float v = static_cast<float>(side) * scale;
  // The negated comparison also catches NaN, for which v > 0 is false. One pixel is the smallest
  // side a picture can be resized to.
  if (!(v > 0)) return 1;
  // The limit is 2 to the power of 32, which a float holds exactly. Converting a float that large
  // to uint32_t is undefined, so it must be caught before the cast.
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return std::max<uint32_t>(1, static_cast<uint32_t>(v));
}

// Compares the value and ignores how the number was written, so different spellings of one amount
// match.
bool has_value(std::span<const text::NumberReading> numbers, const text::NumberReading& n) {
  return std::ranges::find(numbers, n.value, &text::NumberReading::value) != numbers.end();
}

// P with its one number `n` written as the agreed reading `g` wrote it,
// or the fixed sentence when the number cannot be placed.
std::string correct_number(std::string_view part, const text::NumberReading& n,
                           const text::NumberReading& g) {
  std::string out(part);
  const std::size_t at = out.find(n.written);
  // A number that cannot be found again is not left standing unconfirmed.
  if (at == std::string::npos) return std::string(kUnreadablePrice);
  return out.replace(at, n.written.size(), g.written);
}

constexpr std::array<std::string_view, 6> kPriceMarks = {"$", "€", "£", "USD", "EUR", "GBP"};

bool has_price_mark(std::string_view piece) {
  return std::ranges::any_of(kPriceMarks,
                             [&](std::string_view m) { return piece.find(m) != piece.npos; });
}

bool has_digit(std::string_view piece) {
  return std::ranges::any_of(piece, [](char c) { return c >= '0' && c <= '9'; });
}

// The numbers of the part that are prices: those written with a currency
// mark, or beside a mark that stands alone ("19,99 €"). Other numbers of a
// slide ("WEEK 2", "3 FOR", "SAVE 20%") are no price and need no reading.
std::vector<text::NumberReading> price_numbers(std::string_view part) {
  // A printed price may be split by white space, as in "USD 1199", so marks and digits are looked
  // for piece by piece and then matched up with their neighbours.
  const std::vector<std::string_view> pieces = util::unicode::split_white_space(part);
  std::vector<text::NumberReading> out;
  const auto take = [&](std::string_view piece) {
    for (text::NumberReading& n : text::read_digit_numbers(piece)) {
      // A value that is already listed is skipped, so the size of the result counts distinct
      // values, which rewrite_part relies on when it asks for exactly one number.
      if (!has_value(out, n)) out.push_back(std::move(n));
    }
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!has_price_mark(pieces[i])) continue;
    // A mark with digits in its own piece already has its number, so the neighbours are left
    // alone: "$5 10" gives 5 and not 10.
    if (has_digit(pieces[i])) {
      take(pieces[i]);
      continue;
    }
    if (i > 0 && has_digit(pieces[i - 1])) take(pieces[i - 1]);
    if (i + 1 < pieces.size() && has_digit(pieces[i + 1])) take(pieces[i + 1]);
  }
  return out;
}

// The cases run from keeping the part to giving it up. With 18.99 as the one agreed number, "Now
// $18.99" stays as it is and "Now $19.99" becomes "Now $18.99". With two agreed numbers, "Now
// $19.99" is replaced by the fixed sentence, since nothing tells which of them belongs here.
std::string rewrite_part(std::string_view part, const std::vector<text::NumberReading>& agreed) {
  if (!looks_like_price(part)) return std::string(part);
  // Covers both a failed reading and two readings with no number in common.
  if (agreed.empty()) return std::string(kUnreadablePrice);
  const std::vector<text::NumberReading> numbers = price_numbers(part);
  if (std::ranges::all_of(numbers,
                          [&](const text::NumberReading& n) { return has_value(agreed, n); }))
    return std::string(part);
  // One number on each side is the sole case in which the pairing is certain.
  if (numbers.size() == 1 && agreed.size() == 1) return correct_number(part, numbers[0], agreed[0]);
  return std::string(kUnreadablePrice);
}

std::vector<text::NumberReading> numbers_of(std::span<const std::string> prices) {
  std::vector<text::NumberReading> out;
  for (const std::string& p : prices)
    std::ranges::move(text::read_digit_numbers(p), std::back_inserter(out));
  return out;
}

// The base64 of the picture scaled by `scale`, as a JPEG of quality 92, or
// the decoder's or encoder's message. Only the encoded form outlives this,
// so the request that follows holds no decoded picture.
std::expected<std::string, std::string> price_picture_base64(std::string_view picture,
                                                             float scale) {
  auto decoded = media::decode_picture(picture);
  if (!decoded) return std::unexpected(decoded.error());
  media::Picture sent = std::move(*decoded);
  // At scale 1 the pixels are not resampled, but the picture is still encoded anew below, so both
  // readings send a JPEG.
  if (scale != 1.0f) {
    sent =
        media::resize_picture(sent, scaled_side(sent.width(), scale),
                              scaled_side(sent.height(), scale), media::ResizeFilter::catmull_rom);
  }
  // JPEG has no alpha channel, so the picture is brought to plain RGB first.
  auto jpeg = media::encode_jpeg(media::convert_picture(sent, media::PixelFormat::rgb), 92);
  if (!jpeg) return std::unexpected(jpeg.error());
  return util::encode_base64(*jpeg);
}

}  // namespace

bool looks_like_price(std::string_view text) { return has_digit(text) && has_price_mark(text); }

// Each part must hold both a digit and a mark by itself: "WEEK 2 | $5 | USD" gives "$5".
std::string price_hint(std::string_view visible_text) {
  std::vector<std::string> kept;
  for (std::string_view part : split_parts(visible_text))
    if (looks_like_price(part)) kept.emplace_back(part);
  return join_parts(kept);
}

std::expected<std::vector<std::string>, ai::AiError> read_prices(Completer& completer,
                                                                 std::string_view picture,
                                                                 std::string_view hint,
                                                                 float scale) {
  // The picture is prepared before the prompt, so a picture that cannot be decoded ends the call
  // before any request is made.
  auto base64 = price_picture_base64(picture, scale);
  if (!base64) return std::unexpected(ai::AiError::bad_output(base64.error()));
  auto prompt = prompts::render_prompt("price_read", nlohmann::json{{"hint", hint}});
  if (!prompt) return std::unexpected(ai::AiError::other(prompt.error()));

  auto reply =
      completer.complete(ai::RouteStep::describe_frames,
                         frame_vision_request(std::move(*base64), std::move(*prompt), "prices",
                                              writing::price_read_schema(), 0.0f, 1000));
  if (!reply) return std::unexpected(reply.error());
  // The reply is first read against the schema that was sent with the request, then turned into a
  // PriceReply. A failure in either step is reported as bad output with the same prefix.
  auto value = read_vision_reply(reply->text, writing::price_read_schema());
  if (!value)
    return std::unexpected(ai::AiError::bad_output("unparseable reply: " + value.error().text()));
  auto read = util::json::read_json_value<PriceReply>(*value);
  if (!read)
    return std::unexpected(ai::AiError::bad_output("unparseable reply: " + read.error().text()));
  return std::move(read->prices);
}

std::string merge_price_readings(std::string_view visible_text, std::span<const std::string> first,
                                 std::span<const std::string> second) {
  // Numbers from all strings of a reading are pooled, so the two readings may list or group the
  // prices differently. If the first gives 5 and 8 and the second 8 and 9, just 8 is agreed.
  const std::vector<text::NumberReading> confirming = numbers_of(second);
  std::vector<text::NumberReading> agreed;
  for (text::NumberReading& n : numbers_of(first))
    if (has_value(confirming, n)) agreed.push_back(std::move(n));
  std::vector<std::string> parts;
  for (std::string_view part : split_parts(visible_text))
    parts.push_back(rewrite_part(part, agreed));
  return join_parts(parts);
}

std::string check_prices(Completer& completer, std::string_view visible_text,
                         std::string_view picture) {
  if (!looks_like_price(visible_text)) return std::string(visible_text);
  const std::string hint = price_hint(visible_text);
  auto first = read_prices(completer, picture, hint, 1.0f);
  auto second = read_prices(completer, picture, hint, kPriceZoom);
  // One failed reading discards the other as well. With two empty lists nothing is agreed, so each
  // part that looks like a price becomes the fixed sentence and the other parts stay.
  if (!first || !second) return merge_price_readings(visible_text, {}, {});
  return merge_price_readings(visible_text, *first, *second);
}

}  // namespace quillory::pipeline
