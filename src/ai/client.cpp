/*
 * Holds the helpers the model clients share, above all stream_sse, which runs one streamed
 * request. Bytes go from the HTTP client through a parser local to the call to the caller's event
 * handler, and whichever step fails first decides the error returned.
 */
#include "ai/client.hpp"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ai/classify.hpp"

namespace quillory::ai {

std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Negative numbers, fractions and strings count as 0, and so does a value that the JSON library
// stores as a signed integer, even a positive one.
uint64_t count_at(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = member(object, key);
  return value && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
}

bool has_images(const ChatRequest& request) {
  return std::ranges::any_of(request.messages, [](const ChatMessage& m) {
    return std::ranges::any_of(
        m.parts, [](const ContentPart& p) { return std::holds_alternative<ImagePart>(p); });
  });
}

std::optional<std::string> read_process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::expected<void, StreamError> stream_sse(net::HttpClient& http, const net::HttpRequest& request,
                                            const util::CancelToken& cancel,
                                            const SseEventFn& on_event, const KeyScrubber& scrub) {
  SseParser parser;
  std::optional<AiError> stopped;  // why the stream was ended from this side
  // Returning false tells the HTTP client to end the transfer; the reason waits in stopped. Events
  // after the failing one in the same batch are not delivered.
  auto take = [&](std::string_view bytes) {
    auto events = parser.feed(bytes);
    if (!events) {
      stopped = AiError::bad_output(events.error());
      return false;
    }
    for (const SseEvent& event : *events) {
      if (auto error = on_event(event)) {
        stopped = std::move(*error);
        return false;
      }
    }
    return true;
  };
  // Every error leaves through here, so none skips the scrubbing.
  auto failed = [&](AiError error, bool refused = false) {
    return std::unexpected(StreamError{scrub.scrub(std::move(error)), refused});
  };
  auto response = http.send(request, cancel, {.on_head = {}, .on_chunk = take});
  // Checked before the response, because ending the transfer from this side may itself show up as
  // a transport failure and would hide the real reason.
  if (stopped) return failed(std::move(*stopped));
  if (!response) return failed(unreachable_error(response.error()));
  if (!response->success()) return failed(classify_http_error(*response, scrub), true);
  // Completes an event whose closing blank line never came. Its handler can still fail, so the
  // result is checked like that of any other chunk.
  if (!take("\n\n")) return failed(std::move(*stopped));
  return {};
}

}  // namespace quillory::ai
