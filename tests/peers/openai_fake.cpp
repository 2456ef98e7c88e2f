/*
 * Builds OpenAI-style JSON and event texts, and scripts them as replies on a PeerServer. Chat
 * replies funnel through one queueing call bound to the chat route, so they are used up in call
 * order, one per request; the model list is a standing handler instead. Received chat requests are
 * not stored here but filtered out of the server's recording on demand.
 */
#include "peers/openai_fake.hpp"

#include <nlohmann/json.hpp>

namespace quillory::peers {
namespace {

using nlohmann::json;

// dump() without an indent stays on one line and escapes newlines in strings, so a single data
// line holds the whole payload. It throws on text that is not valid UTF-8.
std::string data_event(const json& value) { return "data: " + value.dump() + "\n\n"; }

json chunk(json choices) {
  return {{"id", "chatcmpl-fake"},
          {"object", "chat.completion.chunk"},
          {"created", 1700000000},
          {"model", "fake-model"},
          {"choices", std::move(choices)}};
}

}  // namespace

OpenAiFake::OpenAiFake(std::string prefix) : prefix_(std::move(prefix)) {}

std::string OpenAiFake::base_url() const { return server_.base_url() + prefix_; }

std::string OpenAiFake::content_event(std::string_view text) {
  json c = chunk(json::array(
      {{{"index", 0}, {"delta", {{"content", std::string(text)}}}, {"finish_reason", nullptr}}}));
  c["usage"] = nullptr;
  return data_event(c);
}

std::string OpenAiFake::finish_event(std::string_view reason) {
  // The delta is spelled json::object() because empty braces would become null.
  json c = chunk(json::array(
      {{{"index", 0}, {"delta", json::object()}, {"finish_reason", std::string(reason)}}}));
  c["usage"] = nullptr;
  return data_event(c);
}

std::string OpenAiFake::usage_event(const OpenAiUsage& usage) {
  json c = chunk(json::array());
  // Cached tokens are not added to the total: 10 prompt, 5 completion and 4 cached tokens give 15.
  c["usage"] = {{"prompt_tokens", usage.prompt_tokens},
                {"completion_tokens", usage.completion_tokens},
                {"total_tokens", usage.prompt_tokens + usage.completion_tokens},
                {"prompt_tokens_details", {{"cached_tokens", usage.cached_tokens}}}};
  return data_event(c);
}

std::string OpenAiFake::error_event(std::string_view message) {
  return data_event({{"error", {{"message", std::string(message)}, {"type", "server_error"}}}});
}

std::string OpenAiFake::done_event() { return "data: [DONE]\n\n"; }

Reply OpenAiFake::stream(std::vector<std::string> events) {
  return Reply::stream(std::move(events), "text/event-stream");
}

// Two pieces with the default arguments make five events: two content, finish, usage, [DONE].
// reply_events adds no [DONE], so a stream lacking it can be scripted there.
void OpenAiFake::reply_text(const std::vector<std::string>& pieces,
                            std::optional<std::string> finish_reason,
                            std::optional<OpenAiUsage> usage) {
  std::vector<std::string> events;
  for (const auto& piece : pieces) events.push_back(content_event(piece));
  if (finish_reason) events.push_back(finish_event(*finish_reason));
  if (usage) events.push_back(usage_event(*usage));
  events.push_back(done_event());
  reply(stream(std::move(events)));
}

void OpenAiFake::reply_events(std::vector<std::string> events) { reply(stream(std::move(events))); }

Reply OpenAiFake::error_reply(int status, std::string_view message, std::string_view type,
                              Headers headers) {
  json body = {{"error",
                {{"message", std::string(message)},
                 {"type", std::string(type)},
                 {"param", nullptr},
                 {"code", nullptr}}}};
  Reply r = Reply::json(status, body.dump());
  // These follow the Content-Type set by Reply::json; a Content-Type among them wins, since the
  // server keeps the last one.
  for (auto& h : headers) r.headers.push_back(std::move(h));
  return r;
}

void OpenAiFake::reply_error(int status, std::string_view message, std::string_view type,
                             Headers headers) {
  reply(error_reply(status, message, type, std::move(headers)));
}

void OpenAiFake::reply(Reply reply) { server_.enqueue(chat_route(), std::move(reply)); }

Reply OpenAiFake::models_reply(const std::vector<std::string>& ids) {
  json data = json::array();
  for (const auto& id : ids) {
    data.push_back(
        {{"id", id}, {"object", "model"}, {"created", 1700000000}, {"owned_by", "fake"}});
  }
  return Reply::json(200, json{{"object", "list"}, {"data", std::move(data)}}.dump());
}

void OpenAiFake::set_models(const std::vector<std::string>& ids) {
  // The reply is built once, here. A later call adds a newer handler, which wins over this one.
  server_.on({"GET", prefix_ + "/models"},
             [reply = models_reply(ids)](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> OpenAiFake::chat_requests() const {
  std::vector<RecordedRequest> out;
  Route route = chat_route();
  // requests() returns a copy, so moving out of it leaves the recording intact.
  for (auto& request : server_.requests()) {
    if (route.matches(request)) out.push_back(std::move(request));
  }
  return out;
}

std::vector<json> OpenAiFake::chat_bodies() const {
  std::vector<json> out;
  for (const auto& request : chat_requests()) {
    // A malformed body becomes a discarded value instead of throwing, so indexes still line up
    // with the requests.
    out.push_back(json::parse(request.body, nullptr, /*allow_exceptions=*/false));
  }
  return out;
}

}  // namespace quillory::peers
