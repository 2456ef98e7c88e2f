// Stand-in for llama-server in tests: the real command line (the API key on
// it or in a file) and the real "/health", "/v1/models" and
// "/v1/chat/completions" exchanges, plain or streamed; a reply to a request
// with a JSON schema satisfies that schema. Behaviour beyond that comes from
// the scenario (peers/standin.hpp).
#include <fmt/format.h>
#include <httplib.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "peers/standin.hpp"

namespace {

using nlohmann::json;
namespace standin = quillory::peers::standin;

// Options followed by a value are listed apart from those that stand alone, so an option new to
// the command line belongs in the list that fits it.
constexpr std::string_view kWithValue[] = {
    "-m", "-c", "-ngl", "-np", "--mmproj", "--host", "--port", "--api-key", "--api-key-file"};
constexpr std::string_view kFlags[] = {"--no-webui", "--cont-batching"};
// The health path is only handed over in this spec; main() registers no handler for it.
constexpr standin::ServerSpec kSpec{"llama-server", kWithValue, kFlags, "/health"};

json error_body(int code, std::string_view message, std::string_view type) {
  return {{"error", {{"code", code}, {"message", message}, {"type", type}}}};
}

// The key from "--api-key", or the first line of "--api-key-file"; none without either.
std::optional<std::string> api_key(const standin::CommandLine& cl) {
  // A key given directly wins, and the file is then not even opened.
  if (auto key = cl.value("--api-key")) return key;
  auto file = cl.value("--api-key-file");
  if (!file) return std::nullopt;
  // A file that is empty or can't be opened gives an empty key, not none, so chat() still checks
  // the header.
  std::ifstream in(*file);
  std::string key;
  // getline() removes only the line feed, so the carriage return of a CR LF file and trailing
  // spaces are taken off afterwards.
  std::getline(in, key);
  while (!key.empty() && (key.back() == '\r' || key.back() == ' ')) key.pop_back();
  return key;
}

// A message's content is either plain text or an array of parts. Only an array can hold a picture,
// so other content is passed over.
bool has_picture(const json& request) {
  for (const json& message : request.value("messages", json::array())) {
    const json& content = message.value("content", json());
    if (!content.is_array()) continue;
    for (const json& part : content) {
      if (part.value("type", "") == "image_url") return true;
    }
  }
  return false;
}

// The scenario's own reply comes first, even if it doesn't fit the schema asked for. Next come the
// two JSON formats, then a fixed sentence.
std::string reply_text(const standin::Scenario& s, const json& request) {
  if (s.reply) return *s.reply;
  const json format = request.value("response_format", json::object());
  // The two formats keep their schema in different places: "json_schema" nests it one level
  // deeper, while "json_object" has it right beside "type".
  if (format.value("type", "") == "json_schema")
    return standin::value_for_schema(format["json_schema"].value("schema", json::object())).dump();
  if (format.value("type", "") == "json_object")
    return standin::value_for_schema(format.value("schema", json::object())).dump();
  return "Hello from the stand-in.";
}

// Counts are estimates of one token per four bytes, and the added 1 keeps them above zero. The 24
// bytes of the default sentence give 24 / 4 + 1 = 7. The prompt side measures the messages as JSON
// text, keys and punctuation included.
json usage_of(const json& request, const std::string& text) {
  std::size_t prompt = request.value("messages", json::array()).dump().size() / 4 + 1;
  std::size_t completion = text.size() / 4 + 1;
  return {{"prompt_tokens", prompt},
          {"completion_tokens", completion},
          {"total_tokens", prompt + completion}};
}

// finish_reason is null in each chunk but the last, which is how a client sees that more is
// coming.
json chunk(const std::string& model, json delta, json finish_reason) {
  return {{"id", "chatcmpl-standin"},
          {"object", "chat.completion.chunk"},
          {"created", std::time(nullptr)},
          {"model", model},
          {"choices", json::array({{{"index", 0},
                                    {"delta", std::move(delta)},
                                    {"finish_reason", std::move(finish_reason)}}})}};
}

// Prepares the whole stream beforehand: a chunk with the role, the text in at most three pieces, a
// closing chunk with "stop" and the usage, and the end mark.
void stream_reply(httplib::Response& res, const std::string& model, const std::string& text,
                  json usage) {
  std::vector<std::string> events;
  auto event = [&](const json& j) { events.push_back("data: " + j.dump() + "\n\n"); };
  event(chunk(model, {{"role", "assistant"}, {"content", nullptr}}, nullptr));
  // Rounding up keeps the number of pieces at three or fewer: 24 bytes give a size of 9 and pieces
  // of 9, 9 and 6. An empty text sends no content chunk.
  const std::size_t piece = std::max<std::size_t>(1, text.size() / 3 + 1);
  for (std::size_t at = 0; at < text.size(); at += piece)
    event(chunk(model, {{"content", text.substr(at, piece)}}, nullptr));
  json last = chunk(model, json::object(), "stop");
  last["usage"] = std::move(usage);
  event(last);
  // The end mark isn't JSON, so it is added directly and not through event(), which would dump it
  // as a quoted string.
  events.push_back("data: [DONE]\n\n");
  // The provider runs after this function has returned, so it holds its own copy of the events. It
  // writes them all in one call, and done() ends the chunked body.
  res.set_chunked_content_provider("text/event-stream",
                                   [events](std::size_t, httplib::DataSink& sink) {
                                     for (const std::string& e : events)
                                       sink.write(e.data(), e.size());
                                     sink.done();
                                     return true;
                                   });
}

// The order of the checks shows from outside. Recording comes first, so refused requests are on
// record too; a wrong key is refused before the scenario's delay; a scripted status applies before
// the body is looked at.
void chat(const standin::Context& ctx, const std::optional<std::string>& key,
          const httplib::Request& req, httplib::Response& res) {
  ctx.record(req);
  auto fail = [&](int code, std::string_view message, std::string_view type) {
    res.status = code;
    res.set_content(error_body(code, message, type).dump(), "application/json");
  };
  if (key && req.get_header_value("Authorization") != "Bearer " + *key)
    return fail(401, "Invalid API Key", "authentication_error");
  ctx.delay_reply();
  const standin::Scenario& s = ctx.scenario();
  if (s.status) return fail(*s.status, "stand-in failure", "server_error");
  json request = json::parse(req.body, nullptr, false);
  // A failed parse gives a discarded value, which is no object either, so this one test covers
  // both broken JSON and JSON of another kind.
  if (!request.is_object()) return fail(500, "invalid JSON in the request body", "server_error");
  // Pictures need the "--mmproj" option, but only its presence counts here; the file it names
  // isn't opened.
  if (has_picture(request) && !ctx.command_line().value("--mmproj")) {
    return fail(500,
                "image input is not supported - hint: if this is unexpected, you may need to "
                "provide the mmproj",
                "server_error");
  }
  // The model is reported as the "-m" value just as it was given, so that option has to be on the
  // command line; the "model" field of the request is ignored.
  std::string model = *ctx.command_line().value("-m");
  std::string text = reply_text(s, request);
  // Worked out before the two forms part, so a plain and a streamed reply to the same request
  // report equal counts.
  json usage = usage_of(request, text);
  if (request.value("stream", false)) return stream_reply(res, model, text, usage);
  json reply{{"id", "chatcmpl-standin"},
             {"object", "chat.completion"},
             {"created", std::time(nullptr)},
             {"model", model},
             {"choices", json::array({{{"index", 0},
                                       {"message", {{"role", "assistant"}, {"content", text}}},
                                       {"finish_reason", "stop"}}})},
             {"usage", usage}};
  res.set_content(reply.dump(), "application/json");
}

// Unlike chat(), this neither asks for the key nor records the request or delays the reply.
void models(const standin::Context& ctx, httplib::Response& res) {
  json entry{{"id", *ctx.command_line().value("-m")},
             {"object", "model"},
             {"created", std::time(nullptr)},
             {"owned_by", "llamacpp"},
             {"meta", nullptr}};
  res.set_content(json{{"object", "list"}, {"data", json::array({entry})}}.dump(),
                  "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  return standin::run(
      kSpec,
      [](httplib::Server& server, const standin::Context& ctx) {
        // The key file is read once, at set-up, so later changes to it have no effect. The handler
        // copies the key because this local ends with the set-up function, while ctx is captured
        // by reference and must outlive the handlers.
        std::optional<std::string> key = api_key(ctx.command_line());
        server.Post("/v1/chat/completions",
                    [&ctx, key](const httplib::Request& req, httplib::Response& res) {
                      chat(ctx, key, req, res);
                    });
        server.Get("/v1/models",
                   [&ctx](const httplib::Request&, httplib::Response& res) { models(ctx, res); });
      },
      argc, argv);
}
