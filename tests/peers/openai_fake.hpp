// A loopback OpenAI-style chat server for tests: POST
// "{prefix}/chat/completions" answered with server-sent events in the
// service's own form (content chunks with "usage":null, a finish chunk, a
// usage chunk with empty "choices", then "data: [DONE]"), and GET
// "{prefix}/models". Error replies carry the service's error body
// {"error":{"message","type","param","code"}}.
//
// Chat replies are scripted in order: each reply_* call queues one reply
// for the next chat request; a chat request with nothing queued gets the
// peer's default 404. Every request is recorded. Thread-safe like the
// PeerServer it runs on.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/peer_server.hpp"

namespace quillory::peers {

struct OpenAiUsage {
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
  uint64_t cached_tokens = 0;  // "prompt_tokens_details"."cached_tokens"
};

class OpenAiFake {
 public:
  // `prefix`: the API root's path ("/v1" as the service has it).
  explicit OpenAiFake(std::string prefix = "/v1");

  // "http://127.0.0.1:<port>" followed by the prefix.
  std::string base_url() const;
  PeerServer& server() { return server_; }

  // Queues a streamed reply: one content chunk per piece, then a chunk with
  // the finish reason (none: no such chunk), a usage chunk (none: no such
  // chunk) and [DONE].
  void reply_text(const std::vector<std::string>& pieces,
                  std::optional<std::string> finish_reason = "stop",
                  std::optional<OpenAiUsage> usage = OpenAiUsage{10, 5, 0});
  // Queues a streamed reply made of these raw event texts.
  void reply_events(std::vector<std::string> events);
  // Queues an error reply with the service's error body.
  void reply_error(int status, std::string_view message,
                   std::string_view type = "invalid_request_error", Headers headers = {});
  // Queues any reply for the chat route.
  void reply(Reply reply);
  // Answers GET "{prefix}/models" with these ids.
  void set_models(const std::vector<std::string>& ids);

  // The chat requests received, oldest first, and their bodies parsed.
  std::vector<RecordedRequest> chat_requests() const;
  std::vector<nlohmann::json> chat_bodies() const;

  // One "data: {…}\n\n" event each.
  static std::string content_event(std::string_view text);
  static std::string finish_event(std::string_view reason);
  static std::string usage_event(const OpenAiUsage& usage);
  static std::string error_event(std::string_view message);
  static std::string done_event();  // "data: [DONE]\n\n"
  // A 200 text/event-stream reply, one chunk per event.
  static Reply stream(std::vector<std::string> events);
  // An error reply with the service's error body, and the extra headers.
  static Reply error_reply(int status, std::string_view message,
                           std::string_view type = "invalid_request_error", Headers headers = {});
  // The model list the service gives for these ids.
  static Reply models_reply(const std::vector<std::string>& ids);

 private:
  Route chat_route() const { return {"POST", prefix_ + "/chat/completions"}; }

  const std::string prefix_;
  PeerServer server_;
};

}  // namespace quillory::peers
