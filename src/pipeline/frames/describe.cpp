/*
 * Turns a frame file into a description with at most two describe calls. The picture is read and
 * encoded once; each attempt then builds a fresh request, adds any repair turn, and takes the
 * reply through parsing, coercion to the schema, typed reading and normalisation. An unusable
 * reply yields both an error for the caller and a reason for the model, while a failed call either
 * ends the frame or lets the loop go on. The loop's state is local to the call, and the reported
 * failure is that of the last attempt made.
 */
#include "pipeline/frames/describe.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "media/image.hpp"
#include "pipeline/frames/prices.hpp"
#include "prompts/render.hpp"
#include "text/captions.hpp"
#include "util/base64.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"
#include "util/reply_json.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/coerce.hpp"

namespace quillory::util::json {
// Ties the reply's keys to the members for read_json_value. Only "visible_text" may be absent,
// although the schema sent to the model requires all four keys; without one of the others the
// reply does not read as a description.
template <>
struct Record<pipeline::Described> {
  using D = pipeline::Described;
  static constexpr std::string_view name = "Described";
  static constexpr auto fields = std::tuple{
      field("caption", &D::caption),
      field("frame_type", &D::frame_type),
      field("visible_text", &D::visible_text, kAbsentDefault),
      field("usefulness", &D::usefulness),
  };
};
}  // namespace quillory::util::json

namespace quillory::pipeline {
namespace {

using nlohmann::json;

// The base64 of the picture to send, or the decoder's message. The decoded
// picture is gone before the request is made: while the model works a
// request holds only encoded forms.
std::expected<std::string, std::string> vision_base64(std::string_view bytes) {
  auto decoded = media::decode_picture(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  return util::encode_base64(prepare_decoded_frame(bytes, *decoded).bytes);
}

// Why a reply could not be used: its kind, the frame's error and the
// reason the repair turn gives the model.
struct UnusableReply {
  UnusableAnswer kind;
  ai::AiError error;
  std::string reason;
};

// The tests run from syntax to content, so the kind names the first step that failed. Parsing and
// typed reading are kept apart here because parse_described returns the same error type for both,
// which would not tell not_json from wrong_form.
std::expected<Described, UnusableReply> read_description(std::string_view text) {
  auto value = read_vision_reply(text, frame_describe_schema());
  if (!value) {
    return std::unexpected(
        UnusableReply{UnusableAnswer::not_json,
                 ai::AiError::bad_output("unparseable reply: " + value.error().text()),
                 fmt::format("the answer was not valid JSON ({})", value.error().text())});
  }
  auto read = util::json::read_json_value<Described>(*value);
  if (!read) {
    return std::unexpected(
        UnusableReply{UnusableAnswer::wrong_form,
                 ai::AiError::bad_output("unparseable reply: " + read.error().text()),
                 "the answer could not be read: " + read.error().text()});
  }
  // A caption of white space alone counts as empty. It has to be caught here: normalize_described
  // would trim it to "" and the frame would pass as described.
  if (util::unicode::trim(read->caption).empty()) {
    return std::unexpected(UnusableReply{UnusableAnswer::empty_caption,
                                    ai::AiError::bad_output("empty caption"),
                                    "the caption is empty; describe what the frame shows"});
  }
  return std::move(*read);
}

// The messages that follow the request in a repair turn: the unusable
// reply and the "repair" prompt. None after a blank reply, which is simply
// asked again; the error is the renderer's.
std::expected<std::vector<ai::ChatMessage>, std::string> repair_turn(std::string_view reply,
                                                                     const std::string& reason) {
  if (util::unicode::trim(reply).empty()) return std::vector<ai::ChatMessage>{};
  auto prompt = prompts::render_prompt("repair", json{{"reasons", json::array({reason})}});
  if (!prompt) return std::unexpected(prompt.error());
  std::vector<ai::ChatMessage> turn;
  // The reply goes back in the assistant's role ahead of the prompt, so the reason refers to a
  // turn the model has before it.
  turn.push_back({ai::Role::assistant, {ai::TextPart{std::string(reply)}}});
  turn.push_back({ai::Role::user, {ai::TextPart{std::move(*prompt)}}});
  return turn;
}

}  // namespace

json frame_describe_schema() {
  // Built from the same list normalize_described tests against, so a type added to kFrameTypes is
  // both offered to the model and accepted from it.
  json types = json::array();
  for (std::string_view t : kFrameTypes) types.push_back(t);
  return {{"type", "object"},
          {"properties",
           {{"caption", {{"type", "string"}, {"maxLength", 220}}},
            {"frame_type", {{"type", "string"}, {"enum", std::move(types)}}},
            {"visible_text", {{"type", "string"}, {"maxLength", 300}}},
            {"usefulness", {{"type", "number"}, {"minimum", 0}, {"maximum", 1}}}}},
          {"required", {"caption", "frame_type", "visible_text", "usefulness"}},
          {"additionalProperties", false}};
}

ai::ChatRequest frame_vision_request(std::string jpeg_base64, std::string prompt,
                                     std::string schema_name, json schema, float temperature,
                                     uint32_t max_tokens) {
  ai::ChatRequest request;
  request.messages.push_back(
      {ai::Role::user, {ai::ImagePart{std::move(jpeg_base64)}, ai::TextPart{std::move(prompt)}}});
  request.schema =
      ai::ChatSchema{std::move(schema_name), std::make_shared<const json>(std::move(schema))};
  request.temperature = temperature;
  request.max_tokens = max_tokens;
  request.light = true;
  return request;
}

bool stops_at_once(const ai::AiError& error) {
  using K = ai::AiError::Kind;
  // Other kinds, bad_output among them, let describe_frame go on to its next attempt.
  return error.kind() == K::auth || error.kind() == K::privacy || error.kind() == K::other ||
         ai::is_network_fault(error);
}

PreparedPicture prepare_decoded_frame(std::string_view bytes, const media::Picture& picture) {
  // Narrower pictures are never enlarged, and they keep their own bytes, which spares them a
  // second lossy encoding. A picture of 1792 by 1008 goes on to become 896 by 504.
  if (picture.width() <= kVisionWidth)
    return {std::string(bytes), picture.width(), picture.height()};
  media::Picture small = media::resize_picture(
      picture, kVisionWidth,
      media::height_for_width(picture.width(), picture.height(), kVisionWidth),
      media::ResizeFilter::triangle);
  // JPEG has no alpha channel, hence the conversion to RGB before encoding.
  auto jpeg = media::encode_jpeg(media::convert_picture(small, media::PixelFormat::rgb), 85);
  // The size must describe the bytes returned with it, so this fallback reports the original's
  // size and not that of the reduced picture.
  if (!jpeg) return {std::string(bytes), picture.width(), picture.height()};
  return {std::move(*jpeg), small.width(), small.height()};
}

std::expected<ai::ChatRequest, std::string> build_describe_request(
    std::string jpeg_base64, float temperature, uint32_t max_tokens,
    std::string_view caption_language) {
  auto prompt = prompts::render_prompt("frame_describe", json::object());
  if (!prompt) return std::unexpected(prompt.error());
  if (!caption_language.empty()) {
    // The caption becomes the figure's caption and alt text in the article.
    *prompt += fmt::format(
        "\r\nThe article is written in {0}: write \"caption\" in {0}, with the names of "
        "products, pages, buttons and menus as the frame shows them. \"visible_text\" stays as "
        "written on the screen.\r\n",
        caption_language);
  }
  return frame_vision_request(std::move(jpeg_base64), std::move(*prompt), "frame",
                              frame_describe_schema(), temperature, max_tokens);
}

std::expected<json, util::JsonError> read_vision_reply(std::string_view reply, const json& schema) {
  auto parsed = util::parse_model_reply(reply);
  if (!parsed) return std::unexpected(parsed.error());
  return writing::coerce_to_schema(std::move(*parsed), schema);
}

// Stops short of what describe_frame does with a reply: a blank caption is accepted and nothing is
// normalised, so an unknown frame type comes back as the model wrote it.
std::expected<Described, util::JsonError> parse_described(std::string_view reply) {
  auto value = read_vision_reply(reply, frame_describe_schema());
  if (!value) return std::unexpected(value.error());
  return util::json::read_json_value<Described>(*value);
}

Described normalize_described(Described d) {
  if (std::ranges::find(kFrameTypes, d.frame_type) == kFrameTypes.end()) d.frame_type = "other";
  // The finite test must come before the clamp, because NaN compares false with both bounds and
  // would pass through it. Infinity becomes 0.5 too, not 1, while a finite 1.7 becomes 1.
  d.usefulness = std::isfinite(d.usefulness) ? std::clamp(d.usefulness, 0.0, 1.0) : 0.5;
  // Comes after the clamp and the 0.5 default, so it caps them as well: a "person_talking" frame
  // with 0.9 or with NaN ends at 0.3, and one with 0.1 keeps 0.1.
  if (d.frame_type == "person_talking") d.usefulness = std::min(d.usefulness, 0.3);
  d.caption = util::one_line(d.caption);
  d.visible_text = text::clean_visible_text(util::unicode::trim(d.visible_text));
  return d;
}

DescribeOutcome describe_frame(size_t index, const std::filesystem::path& picture,
                               Completer& completer, std::string_view caption_language) {
  // Failures carry the index too, so a caller that gets outcomes out of order can still match each
  // one to its frame.
  auto fail = [&](ai::AiError error, std::optional<UnusableAnswer> unusable = std::nullopt) {
    return DescribeOutcome{index, std::unexpected(std::move(error)), unusable};
  };
  auto bytes = util::read_file_bytes(picture);
  if (!bytes) return fail(ai::AiError::bad_output(bytes.error().message()));
  auto base64 = vision_base64(*bytes);
  if (!base64) return fail(ai::AiError::bad_output("could not read a frame: " + base64.error()));

  // Each failed attempt that does not end the frame overwrites this, so the text would surface
  // only if kDescribeAttempts were empty.
  ai::AiError last = ai::AiError::bad_output("no attempt made");
  std::optional<UnusableReply> unusable;
  std::vector<ai::ChatMessage> repair;
  for (const VisionAttempt& attempt : kDescribeAttempts) {
    auto request =
        build_describe_request(*base64, attempt.temperature, attempt.max_tokens, caption_language);
    if (!request) return fail(ai::AiError::other(request.error()));
    // Adds nothing on the first attempt, nor after a blank reply or a failed call; the second
    // attempt is then the plain request again with a higher temperature and more tokens.
    std::ranges::move(repair, std::back_inserter(request->messages));
    auto reply = completer.complete(ai::RouteStep::describe_frames, *request);
    if (!reply) {
      if (stops_at_once(reply.error())) return fail(reply.error());
      last = reply.error();
      // Keeps the kind in step with `last`: if the first reply was not JSON and the second call
      // then fails at the provider, the outcome carries the provider's error and no unusable kind.
      unusable.reset();
      continue;
    }
    auto read = read_description(reply->text);
    if (!read) {
      unusable = std::move(read.error());
      last = unusable->error;
      auto turn = repair_turn(reply->text, unusable->reason);
      // A prompt that does not render ends the frame at once, as a failed describe prompt does
      // above, instead of using up the second attempt.
      if (!turn) return fail(ai::AiError::other(turn.error()));
      repair = std::move(*turn);
      continue;
    }
    Described described = normalize_described(std::move(*read));
    // Runs after normalisation, so the price check sees the cleaned text. It is given the file's
    // original bytes and not the reduced JPEG, which keeps the full resolution available for small
    // print.
    described.visible_text = check_prices(completer, described.visible_text, *bytes);
    return {index, std::move(described), std::nullopt};
  }
  return fail(last, unusable ? std::optional(unusable->kind) : std::nullopt);
}

}  // namespace quillory::pipeline
