/*
 * Queues image replies on a PeerServer under a path that starts with a configurable prefix.
 * Picture bytes go through base64() into reply_b64(), which wraps them in the JSON body, and
 * reply() queues the result. base_url() and the route use the same prefix, so a client given that
 * URL reaches the queued replies.
 */
#include "peers/images_fake.hpp"

#include <nlohmann/json.hpp>

namespace quillory::peers {

using nlohmann::json;

ImagesFake::ImagesFake(std::string prefix) : prefix_(std::move(prefix)) {}

std::string ImagesFake::base_url() const { return server_.base_url() + prefix_; }

// Takes three bytes at a time as a 24-bit group and writes it as four 6-bit characters. "Hi" has n
// = 2: the group is 0x486900, its sextets 18, 6 and 36 give "SGk", and the fourth place becomes
// "=". Empty input gives an empty string.
std::string ImagesFake::base64(std::string_view bytes) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      // The shift happens even for missing bytes, so that the ones present stand at the top of the
      // group, where the next loop reads them.
      group <<= 8;
      // Without the cast a byte from 0x80 up could be a negative char, and its sign bits would
      // overwrite the bytes already in the group.
      if (i < n) group |= static_cast<unsigned char>(bytes[at + i]);
    }
    for (std::size_t i = 0; i < 4; ++i)
      out += i <= n ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=';
  }
  return out;
}

void ImagesFake::reply_picture(std::string_view bytes) { reply_b64(base64(bytes)); }

// The value isn't checked, so a test can also send text that isn't base64.
void ImagesFake::reply_b64(std::string b64_json) {
  json body = {{"created", 1700000000},
               {"data", json::array({{{"b64_json", std::move(b64_json)}}})},
               {"usage", {{"input_tokens", 50}, {"output_tokens", 1056}, {"total_tokens", 1106}}}};
  reply(Reply::json(200, body.dump()));
}

void ImagesFake::reply_error(int status, std::string_view message, std::string_view type) {
  json body = {{"error",
                {{"message", std::string(message)},
                 {"type", std::string(type)},
                 {"param", nullptr},
                 {"code", nullptr}}}};
  reply(Reply::json(status, body.dump()));
}

void ImagesFake::reply(Reply reply) { server_.enqueue(image_route(), std::move(reply)); }

std::vector<RecordedRequest> ImagesFake::image_requests() const {
  std::vector<RecordedRequest> out;
  Route route = image_route();
  for (auto& request : server_.requests()) {
    if (route.matches(request)) out.push_back(std::move(request));
  }
  return out;
}

std::vector<json> ImagesFake::image_bodies() const {
  std::vector<json> out;
  for (const auto& request : image_requests()) {
    out.push_back(json::parse(request.body, nullptr, /*allow_exceptions=*/false));
  }
  return out;
}

}  // namespace quillory::peers
