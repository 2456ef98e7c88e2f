// A loopback Gemini API server for tests: POST
// "/v1beta/models/{model}:streamGenerateContent?alt=sse" answered with
// server-sent events as the service sends them ("data: {…}" lines ended by
// CR LF, candidates with content parts, "finishReason", "usageMetadata";
// "promptFeedback" with a "blockReason" for a blocked prompt), and GET
// "/v1beta/models". Error replies carry {"error":{"code","message","status"}}.
//
// Generate replies are scripted in order: each reply_* call queues one
// reply for the next generate request; with nothing queued the peer's
// default 404 answers. Every request is recorded. Thread-safe like its
// PeerServer.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/peer_server.hpp"

namespace quillory::peers {

struct GeminiUsage {
  uint64_t prompt_token_count = 0;
  uint64_t candidates_token_count = 0;
};

class GeminiFake {
 public:
  GeminiFake() = default;

  // "http://127.0.0.1:<port>/v1beta".
  std::string base_url() const { return server_.base_url() + "/v1beta"; }
  PeerServer& server() { return server_; }

  // Queues a streamed reply: one event per piece, the last one carrying the
  // finish reason (none: no finish reason) and every one the usage; no
  // pieces give one candidate without parts.
  void reply_text(const std::vector<std::string>& pieces,
                  std::optional<std::string> finish_reason = "STOP",
                  const GeminiUsage& usage = {9, 4});
  // Queues a reply whose prompt the safety filter blocked.
  void reply_blocked(std::string_view reason);
  // Queues a streamed reply made of these raw event texts.
  void reply_events(std::vector<std::string> events);
  // Queues an error reply with the service's error body.
  void reply_error(int code, std::string_view message, std::string_view status = "INVALID_ARGUMENT",
                   Headers headers = {});
  void reply(Reply reply);
  // Answers GET "/v1beta/models" with this array of model entries (JSON text).
  void set_models_json(std::string models_array);

  std::vector<RecordedRequest> generate_requests() const;
  std::vector<nlohmann::json> generate_bodies() const;

  // One "data: {…}\r\n\r\n" event.
  static std::string chunk_event(std::string_view text, std::optional<std::string_view> finish,
                                 std::optional<GeminiUsage> usage);
  static std::string data_event(const nlohmann::json& data);
  static Reply stream(std::vector<std::string> events);

 private:
  static Route generate_route() { return {"POST", "/v1beta/models/*"}; }

  PeerServer server_;
};

}  // namespace quillory::peers
