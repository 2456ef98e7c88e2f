/*
 * Builds Gemini's streamed answer chunks and queues them as replies on a PeerServer. Each chunk is
 * a bare "data:" event without an event name, made by data_event(), and the reply_* calls pass
 * their events through stream() to reply(), which queues them for the generate route. The model
 * list is a fixed handler set by set_models_json(). The recorded requests are filtered by the same
 * route that the replies are queued under.
 */
#include "peers/gemini_fake.hpp"

#include <nlohmann/json.hpp>

namespace quillory::peers {

using nlohmann::json;

std::string GeminiFake::data_event(const json& data) { return "data: " + data.dump() + "\r\n\r\n"; }

// An empty finish or usage leaves its key out instead of sending null. The total is worked out
// here: 9 prompt and 4 candidate tokens give 13.
std::string GeminiFake::chunk_event(std::string_view text, std::optional<std::string_view> finish,
                                    std::optional<GeminiUsage> usage) {
  json candidate = {
      {"content", {{"parts", json::array({{{"text", std::string(text)}}})}, {"role", "model"}}},
      {"index", 0}};
  if (finish) candidate["finishReason"] = std::string(*finish);
  json data = {{"candidates", json::array({candidate})}, {"modelVersion", "fake-model"}};
  if (usage) {
    data["usageMetadata"] = {
        {"promptTokenCount", usage->prompt_token_count},
        {"candidatesTokenCount", usage->candidates_token_count},
        {"totalTokenCount", usage->prompt_token_count + usage->candidates_token_count}};
  }
  return data_event(data);
}

Reply GeminiFake::stream(std::vector<std::string> events) {
  return Reply::stream(std::move(events), "text/event-stream");
}

// The same usage goes out with each piece, not a running count. In the branch for no pieces it
// isn't sent at all.
void GeminiFake::reply_text(const std::vector<std::string>& pieces,
                            std::optional<std::string> finish_reason, const GeminiUsage& usage) {
  std::vector<std::string> events;
  if (pieces.empty()) {
    // A candidate that ends before any text has content without parts.
    json candidate = {{"content", {{"role", "model"}}}, {"index", 0}};
    if (finish_reason) candidate["finishReason"] = *finish_reason;
    events.push_back(data_event({{"candidates", json::array({candidate})}}));
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    bool last = i + 1 == pieces.size();
    std::optional<std::string_view> finish;
    // finish is only a view into finish_reason, which lives until the call ends. With pieces "a"
    // and "b", just the event for "b" gets "finishReason".
    if (last && finish_reason) finish = *finish_reason;
    events.push_back(chunk_event(pieces[i], finish, usage));
  }
  reply(stream(std::move(events)));
}

// A blocked prompt has no "candidates" key, so a client has to find the reason in
// "promptFeedback". The total equals the prompt count because nothing was generated.
void GeminiFake::reply_blocked(std::string_view reason) {
  json data = {
      {"promptFeedback",
       {{"blockReason", std::string(reason)},
        {"safetyRatings",
         json::array({{{"category", "HARM_CATEGORY_HARASSMENT"}, {"probability", "HIGH"}}})}}},
      {"usageMetadata", {{"promptTokenCount", 9}, {"totalTokenCount", 9}}}};
  reply(stream({data_event(data)}));
}

void GeminiFake::reply_events(std::vector<std::string> events) { reply(stream(std::move(events))); }

// The code serves twice, as the HTTP status and as "code" in the body, so the two agree.
void GeminiFake::reply_error(int code, std::string_view message, std::string_view status,
                             Headers headers) {
  json body = {
      {"error",
       {{"code", code}, {"message", std::string(message)}, {"status", std::string(status)}}}};
  Reply r = Reply::json(code, body.dump());
  for (auto& h : headers) r.headers.push_back(std::move(h));
  reply(std::move(r));
}

void GeminiFake::reply(Reply reply) { server_.enqueue(generate_route(), std::move(reply)); }

// The text is put into the body unparsed, so it must be a complete JSON array: "[]" gives
// {"models":[]}.
void GeminiFake::set_models_json(std::string models_array) {
  std::string body = R"({"models":)" + models_array + "}";
  server_.on({"GET", "/v1beta/models"},
             [body](const RecordedRequest&) { return Reply::json(200, body); });
}

// The route's pattern names no model, so a test that cares which model was asked for has to look
// at the request's path itself.
std::vector<RecordedRequest> GeminiFake::generate_requests() const {
  std::vector<RecordedRequest> out;
  for (auto& request : server_.requests()) {
    if (generate_route().matches(request)) out.push_back(std::move(request));
  }
  return out;
}

// Invalid JSON yields a discarded value in its place, which keeps the bodies in step with the
// requests.
std::vector<json> GeminiFake::generate_bodies() const {
  std::vector<json> out;
  for (const auto& request : generate_requests())
    out.push_back(json::parse(request.body, nullptr, /*allow_exceptions=*/false));
  return out;
}

}  // namespace quillory::peers
