// A loopback Anthropic messages server for tests: POST "/v1/messages"
// answered with the service's named server-sent events (message_start,
// content_block_start, ping, content_block_delta, content_block_stop,
// message_delta, message_stop; "error" events), and GET "/v1/models".
// Error replies carry {"type":"error","error":{"type","message"}}.
//
// Message replies are scripted in order: each reply_* call queues one reply
// for the next message request; with nothing queued the peer's default 404
// answers. Every request is recorded. Thread-safe like its PeerServer.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/peer_server.hpp"

namespace quillory::peers {

struct AnthropicUsage {
  uint64_t input_tokens = 0;
  uint64_t output_tokens = 0;
  uint64_t cache_read_input_tokens = 0;
  uint64_t cache_creation_input_tokens = 0;
};

class AnthropicFake {
 public:
  AnthropicFake() = default;

  // "http://127.0.0.1:<port>": the client adds "/v1/messages".
  std::string base_url() const { return server_.base_url(); }
  PeerServer& server() { return server_; }

  // Queues a streamed text reply: message_start with the input counts, one
  // text block with a delta per piece, message_delta with the stop reason
  // and the output count, message_stop.
  void reply_text(const std::vector<std::string>& pieces, std::string_view stop_reason = "end_turn",
                  const AnthropicUsage& usage = {12, 7, 0, 0});
  // The same with one tool_use block whose input arrives in these pieces.
  void reply_tool(std::string_view tool_name, const std::vector<std::string>& json_pieces,
                  const AnthropicUsage& usage = {12, 7, 0, 0});
  // Queues a streamed reply made of these raw event texts.
  void reply_events(std::vector<std::string> events);
  // Queues an error reply with the service's error body.
  void reply_error(int status, std::string_view type, std::string_view message,
                   Headers headers = {});
  void reply(Reply reply);
  // Answers GET "/v1/models" with these ids (one page, has_more false).
  void set_models(const std::vector<std::string>& ids);

  std::vector<RecordedRequest> message_requests() const;
  std::vector<nlohmann::json> message_bodies() const;

  // "event: <name>\ndata: <json>\n\n" for the common events.
  static std::string event(std::string_view name, const nlohmann::json& data);
  static std::string message_start(const AnthropicUsage& usage);
  static std::string text_block_start(int index);
  static std::string tool_block_start(int index, std::string_view name);
  static std::string text_delta(int index, std::string_view text);
  static std::string json_delta(int index, std::string_view partial_json);
  static std::string block_stop(int index);
  static std::string message_delta(std::optional<std::string_view> stop_reason,
                                   std::optional<uint64_t> output_tokens);
  static std::string message_stop();
  static std::string ping();
  static std::string error_event(std::string_view type, std::string_view message);
  static Reply stream(std::vector<std::string> events);

 private:
  static Route messages_route() { return {"POST", "/v1/messages"}; }

  PeerServer server_;
};

}  // namespace quillory::peers
