/*
 * Turns a chat request into one streamed HTTP call and folds the server-sent events back into a
 * single reply. The body is assembled from the messages, the reply schema and the system text;
 * each event then adds text, a finish reason or token counts to a GeminiStreamState. That state is
 * a local of the running call, so calls made at the same time do not mix their replies. An error
 * in any event ends the exchange, and the text gathered until then is not returned. Listing models
 * is a separate plain GET, whose entries are filtered and cut down to bare model names.
 */
#include "ai/gemini.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "ai/classify.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"
#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

using nlohmann::json;

// Tested against schema keywords only: the names under "properties" never pass through here, so a
// property that happens to be called "title" survives.
bool dropped_keyword(std::string_view key) {
  return key == "$id" || key == "$schema" || key == "title" || key == "default" ||
         key == "additionalProperties";
}

// Parts without a string "text" are skipped rather than treated as an error, so a chunk can carry
// other kinds of parts without ending the stream.
void take_candidate(GeminiStreamState& state, const json& candidate, const DeltaFn& on_delta) {
  const json* content = member(candidate, "content");
  const json* parts = content ? member(*content, "parts") : nullptr;
  if (parts && parts->is_array()) {
    for (const json& part : *parts) {
      const json* text = member(part, "text");
      if (!text || !text->is_string()) continue;
      const auto& piece = text->get_ref<const std::string&>();
      state.text += piece;
      // Empty pieces are not handed on: the callback receives text only.
      if (!piece.empty() && on_delta) on_delta(piece);
    }
  }
  // A chunk without a reason leaves an earlier one in place; of several reasons the last one
  // stays.
  if (const json* reason = member(candidate, "finishReason"); reason && reason->is_string())
    state.finish_reason = reason->get<std::string>();
}

}  // namespace

json gemini_parts(const std::vector<ContentPart>& parts) {
  json out = json::array();
  for (const ContentPart& part : parts) {
    if (const auto* text = std::get_if<TextPart>(&part)) {
      out.push_back({{"text", text->text}});
    } else {
      // Whatever is not text is taken to be an image. A further alternative in ContentPart would
      // make std::get throw here, so it needs its own branch.
      out.push_back(
          {{"inline_data",
            {{"mime_type", "image/jpeg"}, {"data", std::get<ImagePart>(part).jpeg_base64}}}});
    }
  }
  return out;
}

json gemini_contents(const std::vector<ChatMessage>& messages) {
  json out = json::array();
  for (const ChatMessage& message : messages) {
    // Each role other than user is sent as "model". The system text does not travel here:
    // build_gemini_body puts it in its own field.
    out.push_back({{"role", message.role == Role::user ? "user" : "model"},
                   {"parts", gemini_parts(message.parts)}});
  }
  return out;
}

// Rebuilds the schema recursively and leaves the input untouched. For example, {"oneOf":
// [{"const": "a"}, {"const": "b"}]} first becomes an "anyOf", then each array item is converted in
// turn, giving {"anyOf": [{"enum": ["a"]}, {"enum": ["b"]}]}.
json gemini_schema(const json& schema) {
  if (schema.is_array()) {
    json out = json::array();
    for (const json& item : schema) out.push_back(gemini_schema(item));
    return out;
  }
  // Strings, numbers, booleans and null end the recursion unchanged.
  if (!schema.is_object()) return schema;
  json out = json::object();
  for (const auto& [key, value] : schema.items()) {
    if (dropped_keyword(key)) continue;
    if (key == "oneOf") {
      out["anyOf"] = gemini_schema(value);
    } else if (key == "const") {
      // The constant is data, not a schema, so it is wrapped without being converted itself.
      out["enum"] = json::array({value});
    } else if (key == "properties" && value.is_object()) {
      // Only the values are converted here, not the names. {"title": {"type": "string", "title":
      // "T"}} keeps the outer "title" as a property and loses the inner one as a keyword.
      json properties = json::object();
      for (const auto& [name, property] : value.items()) properties[name] = gemini_schema(property);
      out[key] = std::move(properties);
    } else {
      out[key] = gemini_schema(value);
    }
  }
  return out;
}

json build_gemini_body(const ChatRequest& request) {
  json config = json::object();
  config["maxOutputTokens"] = request.max_tokens;
  if (request.temperature) config["temperature"] = static_cast<double>(*request.temperature);
  if (request.schema) {
    config["responseMimeType"] = "application/json";
    // JSON output is requested even when the request's schema holder is empty; the converter then
    // passes null through.
    config["responseSchema"] =
        gemini_schema(request.schema->schema ? *request.schema->schema : json());
  }
  json body = json::object();
  body["contents"] = gemini_contents(request.messages);
  body["generationConfig"] = std::move(config);
  // A blank system text leaves the field out; any other is sent as it is, without trimming.
  if (request.system && !util::unicode::trim(*request.system).empty())
    body["systemInstruction"] = {{"parts", json::array({{{"text", *request.system}}})}};
  return body;
}

// The checks run from fatal to ordinary: unreadable JSON, a reported error, a blocked prompt, and
// only then content. A chunk that fails therefore adds nothing to the state. No value returned
// means the stream may go on.
std::optional<AiError> parse_gemini_chunk(GeminiStreamState& state, std::string_view data,
                                          const DeltaFn& on_delta) {
  auto parsed = util::parse_json_value(data);
  if (!parsed) return AiError::bad_output("bad stream chunk: " + parsed.error().text());
  const json& chunk = *parsed;
  if (const json* error = member(chunk, "error"); error && !error->is_null())
    return AiError::provider(error_body_message(data));
  if (const json* feedback = member(chunk, "promptFeedback")) {
    if (const json* reason = member(*feedback, "blockReason"); reason && reason->is_string()) {
      return AiError::bad_output(
          fmt::format("the request was blocked by the provider's safety filter ({})",
                      reason->get<std::string>()));
    }
  }
  // Only the first candidate is read, and the request body does not ask for several. A chunk
  // without candidates is normal, for example one with usage alone.
  if (const json* candidates = member(chunk, "candidates");
      candidates && candidates->is_array() && !candidates->empty())
    take_candidate(state, (*candidates)[0], on_delta);
  // Counts replace the earlier ones and are not summed: chunks reporting 10 and then 25 output
  // tokens end at 25, not 35.
  if (const json* usage = member(chunk, "usageMetadata"); usage && usage->is_object()) {
    // Implicit caching reports how many prompt tokens it served from the cache.
    state.usage = TokenUsage{.input = count_at(*usage, "promptTokenCount"),
                             .output = count_at(*usage, "candidatesTokenCount"),
                             .cache_read = count_at(*usage, "cachedContentTokenCount")};
  }
  return std::nullopt;
}

std::optional<std::string> gemini_model_name(const json& entry) {
  const json* name = member(entry, "name");
  if (!name || !name->is_string()) return std::nullopt;
  // The view points into the entry's own string, so the prefix is cut without copying; the copy is
  // made on return.
  std::string_view text = name->get_ref<const std::string&>();
  while (text.starts_with("models/")) text.remove_prefix(7);
  return std::string(text);
}

std::vector<std::string> read_gemini_model_names(const json& models) {
  std::vector<std::string> names;
  if (!models.is_array()) return names;
  for (const json& entry : models) {
    // An entry is left out only when it has a method list without "generateContent". An entry with
    // no such list is kept.
    if (const json* methods = member(entry, "supportedGenerationMethods");
        methods && methods->is_array()) {
      bool generates = false;
      for (const json& m : *methods) generates = generates || m == "generateContent";
      if (!generates) continue;
    }
    if (auto name = gemini_model_name(entry)) names.push_back(std::move(*name));
  }
  return names;
}

// Members are initialised in the order the class declares them, and scrub_ reads api_key_, so
// api_key_ must stay declared before it. Trailing slashes are stripped from the address because
// the request paths begin with "/".
GeminiClient::GeminiClient(GeminiConfig config, const ClientEnv& env)
    : id_(std::move(config.id)),
      parallel_calls_(config.parallel_calls),
      base_url_(strip_trailing_slashes(config.base_url.value_or(std::string(kGeminiRoot)))),
      api_key_(std::move(config.api_key)),
      scrub_(api_key_),
      model_(std::move(config.model)),
      http_(env.make_http()) {}

ClientCapabilities GeminiClient::capabilities() const {
  return {
      .context_limit = std::nullopt, .vision = true, .streaming = true, .structured_output = true};
}

std::expected<ChatReply, AiError> GeminiClient::complete(const ChatRequest& request,
                                                         const DeltaFn& on_delta,
                                                         const util::CancelToken& cancel,
                                                         const NoticeFn& /*on_notice*/) {
  net::HttpRequest http_request{
      .method = "POST",
      .url = base_url_ + "/models/" + model_ + ":streamGenerateContent?alt=sse",
      .headers = {{"x-goog-api-key", api_key_}, {"Content-Type", "application/json"}},
      .body = util::write_json(build_gemini_body(request))};
  GeminiStreamState state;
  // The callback holds the state by reference; the state is read again only after stream_sse has
  // returned.
  auto streamed = stream_sse(
      *http_, http_request, cancel,
      [&](const SseEvent& event) { return parse_gemini_chunk(state, event.data, on_delta); },
      scrub_);
  // Pieces already handed to on_delta cannot be taken back, so a caller may have seen part of a
  // reply that ends in this error.
  if (!streamed) return std::unexpected(std::move(streamed.error().error));
  // Text of nothing but white space counts as no reply. The finish reason goes into the message
  // because it is the best hint at why nothing was written.
  if (util::unicode::trim(state.text).empty()) {
    return std::unexpected(AiError::bad_output(fmt::format(
        "{} (finish reason: {})", kEmptyReply, state.finish_reason.value_or("unknown"))));
  }
  return ChatReply{std::move(state.text), std::move(state.finish_reason), state.usage};
}

std::expected<std::vector<std::string>, AiError> GeminiClient::list_models() {
  net::HttpRequest http_request{.method = "GET",
                                .url = base_url_ + "/models?pageSize=200",
                                .headers = {{"x-goog-api-key", api_key_}}};
  auto response = http_->send(http_request, {});
  if (!response) return std::unexpected(unreachable_error(response.error()));
  if (!response->success()) return std::unexpected(classify_http_error(*response, scrub_));
  auto body = util::parse_json_value(response->body);
  // The parse error derives from the provider's reply, so it is scrubbed before it becomes an
  // AiError.
  if (!body) return std::unexpected(AiError::bad_output(scrub_.scrub(body.error().text())));
  const json* models = member(*body, "models");
  // A reply without "models" gives an empty list, not an error.
  return models ? read_gemini_model_names(*models) : std::vector<std::string>{};
}

}  // namespace quillory::ai
