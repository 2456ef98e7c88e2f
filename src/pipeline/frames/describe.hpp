// The frame description call: one vision request that gives a frame its
// caption, frame type, visible text and usefulness, and the pieces the frame
// steps (description, face location, price reading) share.
//
// describe_frame reads the frame file, makes the picture at most 896 pixels
// wide, sends it with the "frame_describe" prompt under the route step
// describe_frames (schema "frame", no system text, light) and reads the
// reply: first at temperature 0 with 250 tokens, and after a failure that
// may pass (anything but auth, privacy and other) once more at 0.4 with
// 1000 tokens. The reply is read as models write JSON and brought to the
// schema where it has one meaning (read_vision_reply); an unusable first
// reply that is not blank makes the second attempt a repair turn: the same
// request followed by that reply and the "repair" prompt naming why. A read
// reply is normalised, and a visible text that shows a price goes through
// the price check (prices.hpp). A picture that does not decode is never
// sent: the frame fails with bad_output at once.
//
// Nothing here touches "frames.json", the database or the user interface.
// Calls keep no state; several may run at once on different threads as long
// as the Completer allows it (RoutedCompleter does).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ai/client.hpp"
#include "pipeline/common/llm.hpp"
#include "util/json_read.hpp"

namespace quillory::media {
class Picture;
}

namespace quillory::pipeline {

// The seven frame types, in the order the schema lists them.
inline constexpr std::array<std::string_view, 7> kFrameTypes = {
    "slide", "screen_recording", "diagram", "person_talking", "product", "b_roll", "other"};

// A frame's description, as the model's reply (snake_case keys; a missing
// "visible_text" means "") and after normalisation as stored.
struct Described {
  std::string caption;
  std::string frame_type;
  std::string visible_text;
  double usefulness = 0;
  bool operator==(const Described&) const = default;
};

struct VisionAttempt {
  float temperature = 0;
  uint32_t max_tokens = 0;
};
inline constexpr std::array<VisionAttempt, 2> kDescribeAttempts = {{{0.0f, 250}, {0.4f, 1000}}};

// Frames are sent at most this wide.
inline constexpr uint32_t kVisionWidth = 896;

// The schema sent under the name "frame": caption (at most 220), frame_type
// (the seven), visible_text (at most 300), usefulness 0..1, all required,
// closed. It is told to the model and guides how its reply is coerced
// (read_vision_reply), never checked.
nlohmann::json frame_describe_schema();

// One user message of the picture then the prompt; no system text; the
// schema under its name; the light flag set.
ai::ChatRequest frame_vision_request(std::string jpeg_base64, std::string prompt,
                                     std::string schema_name, nlohmann::json schema,
                                     float temperature, uint32_t max_tokens);

// The bytes to send for a frame file already decoded as `picture`: a
// picture wider than 896 pixels resized to 896 wide (triangle, aspect kept)
// and re-encoded as RGB JPEG of quality 85; any other picture, or one that
// fails to encode, as it is; with the size of the picture the bytes hold.
// A file that does not decode is never sent, so it never comes here.
struct PreparedPicture {
  std::string bytes;
  uint32_t width = 0;   // pixels
  uint32_t height = 0;  // pixels
};
PreparedPicture prepare_decoded_frame(std::string_view bytes, const media::Picture& picture);

// The describe request, or the renderer's message. With a
// `caption_language` (the English name of the article's language, "" for
// English) the prompt gains a last paragraph asking for the caption in
// that language, since the caption is the figure's caption and alt text.
std::expected<ai::ChatRequest, std::string> build_describe_request(
    std::string jpeg_base64, float temperature, uint32_t max_tokens,
    std::string_view caption_language);

// A vision model's reply text as a value for a typed reader: read as models
// write JSON (util/reply_json.hpp), then brought to `schema` where it has
// one meaning (writing/coerce.hpp). Error: the reader's, when no JSON value
// is found.
std::expected<nlohmann::json, util::JsonError> read_vision_reply(std::string_view reply,
                                                                 const nlohmann::json& schema);

// A reply text read as Described through read_vision_reply (a repeated key
// keeps its later value, as in every model reply): "missing field
// `caption`", "invalid type: …, expected struct Described" and the like
// when it does not fit.
std::expected<Described, util::JsonError> parse_described(std::string_view reply);

// An unknown frame type (exactly one of the seven, byte for byte, or not)
// becomes "other"; usefulness not finite becomes 0.5, then is clamped to
// 0..1 and, for "person_talking", lowered to at most 0.3; the caption made
// one line (util::one_line: white-space runs as single spaces, trimmed,
// controls and direction overrides removed); the visible text trimmed
// and cleaned of empty and placeholder parts (joined with " | ").
Described normalize_described(Described described);

// How a reply the model gave could not be used.
enum class UnusableAnswer {
  not_json,       // no JSON value in it
  wrong_form,     // JSON that does not read as a description
  empty_caption,  // a description without a caption
};
inline constexpr size_t kUnusableAnswerKinds = 3;

struct DescribeOutcome {
  size_t index = 0;  // handed back unchanged
  std::expected<Described, ai::AiError> described;
  // Set when the frame failed because the last reply could not be used.
  std::optional<UnusableAnswer> unusable;
};

// Describes the frame whose picture file is `picture`. Errors: bad_output
// with the read error's text (no request), "could not read a frame: " and
// the decoder's text (no request), "unparseable reply: " and the reader's
// message, or "empty caption"; other with the renderer's message; the
// router's auth, privacy and other errors at once; otherwise the second
// attempt's error. `caption_language` as for build_describe_request.
DescribeOutcome describe_frame(size_t index, const std::filesystem::path& picture,
                               Completer& completer, std::string_view caption_language);

// Whether a vision call ends at once on this error instead of trying its
// next attempt: auth, privacy and other (no later attempt can pass them),
// and network faults, which the router has already tried again.
bool stops_at_once(const ai::AiError& error);

}  // namespace quillory::pipeline
