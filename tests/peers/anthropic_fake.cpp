/*
 * Turns calls into the texts of Anthropic's server-sent events and queues them as replies on a
 * PeerServer. The static builders pass their JSON through event(), and reply_text() and
 * reply_tool() string the results together in the order of one message. The queueing calls end in
 * reply(), which ties the finished reply to the messages route. set_models() goes another way and
 * installs a handler for the model list instead of queueing. message_requests() and
 * message_bodies() read back what the server recorded.
 */
#include "peers/anthropic_fake.hpp"

#include <nlohmann/json.hpp>

namespace quillory::peers {

using nlohmann::json;

// dump() without an indent writes a single line and escapes line breaks inside strings, so one
// "data:" line is enough and the blank line ends the event. For ping() the result is "event:
// ping\ndata: {"type":"ping"}\n\n". dump() throws on invalid UTF-8, so a test that cuts a
// character between two pieces has to pass raw text to reply_events().
std::string AnthropicFake::event(std::string_view name, const json& data) {
  return "event: " + std::string(name) + "\ndata: " + data.dump() + "\n\n";
}

// usage.output_tokens isn't read here: the opening event reports a fixed 1, and the real output
// count follows in message_delta().
std::string AnthropicFake::message_start(const AnthropicUsage& usage) {
  json message = {{"id", "msg_fake"},
                  {"type", "message"},
                  {"role", "assistant"},
                  {"content", json::array()},
                  {"model", "fake-model"},
                  {"stop_reason", nullptr},
                  {"stop_sequence", nullptr},
                  {"usage",
                   {{"input_tokens", usage.input_tokens},
                    {"cache_creation_input_tokens", usage.cache_creation_input_tokens},
                    {"cache_read_input_tokens", usage.cache_read_input_tokens},
                    {"output_tokens", 1}}}};
  return event("message_start", {{"type", "message_start"}, {"message", std::move(message)}});
}

std::string AnthropicFake::text_block_start(int index) {
  return event("content_block_start", {{"type", "content_block_start"},
                                       {"index", index},
                                       {"content_block", {{"type", "text"}, {"text", ""}}}});
}

// The input starts as an empty object; its content comes later, as the text that json_delta()
// carries.
std::string AnthropicFake::tool_block_start(int index, std::string_view name) {
  return event("content_block_start", {{"type", "content_block_start"},
                                       {"index", index},
                                       {"content_block",
                                        {{"type", "tool_use"},
                                         {"id", "toolu_fake"},
                                         {"name", std::string(name)},
                                         {"input", json::object()}}}});
}

std::string AnthropicFake::text_delta(int index, std::string_view text) {
  return event("content_block_delta",
               {{"type", "content_block_delta"},
                {"index", index},
                {"delta", {{"type", "text_delta"}, {"text", std::string(text)}}}});
}

// The fragment travels as a JSON string, so it needn't be valid JSON by itself: {"a": followed by
// 1} joins up to {"a":1} on the client's side.
std::string AnthropicFake::json_delta(int index, std::string_view partial_json) {
  return event(
      "content_block_delta",
      {{"type", "content_block_delta"},
       {"index", index},
       {"delta", {{"type", "input_json_delta"}, {"partial_json", std::string(partial_json)}}}});
}

std::string AnthropicFake::block_stop(int index) {
  return event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
}

// The two optionals behave differently when empty: without a stop reason the key stays and holds
// null, while without a count the whole "usage" object is left out.
std::string AnthropicFake::message_delta(std::optional<std::string_view> stop_reason,
                                         std::optional<uint64_t> output_tokens) {
  json data = {{"type", "message_delta"},
               {"delta",
                {{"stop_reason", stop_reason ? json(std::string(*stop_reason)) : json()},
                 {"stop_sequence", nullptr}}}};
  if (output_tokens) data["usage"] = {{"output_tokens", *output_tokens}};
  return event("message_delta", data);
}

std::string AnthropicFake::message_stop() {
  return event("message_stop", {{"type", "message_stop"}});
}

std::string AnthropicFake::ping() { return event("ping", {{"type", "ping"}}); }

// An error inside a stream that has already begun, for use with reply_events(). reply_error()
// instead answers with an HTTP status and a plain JSON body.
std::string AnthropicFake::error_event(std::string_view type, std::string_view message) {
  return event("error",
               {{"type", "error"},
                {"error", {{"type", std::string(type)}, {"message", std::string(message)}}}});
}

Reply AnthropicFake::stream(std::vector<std::string> events) {
  return Reply::stream(std::move(events), "text/event-stream; charset=utf-8");
}

// The deltas go to block 0, the index that is also opened and closed here. Two pieces give eight
// events: three before the deltas, two deltas, three after. With no pieces the block opens and
// closes empty.
void AnthropicFake::reply_text(const std::vector<std::string>& pieces, std::string_view stop_reason,
                               const AnthropicUsage& usage) {
  std::vector<std::string> events = {message_start(usage), text_block_start(0), ping()};
  for (const auto& piece : pieces) events.push_back(text_delta(0, piece));
  events.push_back(block_stop(0));
  events.push_back(message_delta(stop_reason, usage.output_tokens));
  events.push_back(message_stop());
  reply(stream(std::move(events)));
}

// Works like reply_text(), but without a ping and with the stop reason fixed to "tool_use". The
// pieces must join up to the tool's whole input, as nothing here checks them.
void AnthropicFake::reply_tool(std::string_view tool_name,
                               const std::vector<std::string>& json_pieces,
                               const AnthropicUsage& usage) {
  std::vector<std::string> events = {message_start(usage), tool_block_start(0, tool_name)};
  for (const auto& piece : json_pieces) events.push_back(json_delta(0, piece));
  events.push_back(block_stop(0));
  events.push_back(message_delta("tool_use", usage.output_tokens));
  events.push_back(message_stop());
  reply(stream(std::move(events)));
}

// Neither order nor completeness is checked, so a test can send a stream that breaks off or breaks
// the protocol.
void AnthropicFake::reply_events(std::vector<std::string> events) {
  reply(stream(std::move(events)));
}

void AnthropicFake::reply_error(int status, std::string_view type, std::string_view message,
                                Headers headers) {
  json body = {{"type", "error"},
               {"error", {{"type", std::string(type)}, {"message", std::string(message)}}}};
  Reply r = Reply::json(status, body.dump());
  // The extra headers are added after those Reply::json() has set and replace none of them.
  for (auto& h : headers) r.headers.push_back(std::move(h));
  reply(std::move(r));
}

void AnthropicFake::reply(Reply reply) { server_.enqueue(messages_route(), std::move(reply)); }

void AnthropicFake::set_models(const std::vector<std::string>& ids) {
  json data = json::array();
  for (const auto& id : ids) {
    data.push_back({{"type", "model"},
                    {"id", id},
                    {"display_name", id},
                    {"created_at", "2025-01-01T00:00:00Z"}});
  }
  json body = {{"data", data},
               {"has_more", false},
               {"first_id", ids.empty() ? json() : json(ids.front())},
               {"last_id", ids.empty() ? json() : json(ids.back())}};
  std::string text = body.dump();
  // The body is built once and captured by value, because the handler runs long after this call's
  // locals are gone.
  server_.on({"GET", "/v1/models"},
             [text](const RecordedRequest&) { return Reply::json(200, text); });
}

std::vector<RecordedRequest> AnthropicFake::message_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    if (messages_route().matches(request)) out.push_back(std::move(request));
  }
  return out;
}

// A body that isn't valid JSON becomes a discarded value instead of an exception. It keeps its
// place, so entry i here belongs to entry i of message_requests() as long as no request arrives
// between the two calls.
std::vector<json> AnthropicFake::message_bodies() const {
  std::vector<json> out;
  for (const auto& request : message_requests())
    out.push_back(json::parse(request.body, nullptr, /*allow_exceptions=*/false));
  return out;
}

}  // namespace quillory::peers
