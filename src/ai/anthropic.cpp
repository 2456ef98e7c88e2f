/*
 * Talks to Anthropic's Messages API: a ChatRequest becomes a JSON body, the reply is read as
 * server-sent events, and parse_anthropic_event() folds each event into an AnthropicStreamState
 * from which complete() builds the ChatReply. Structured output is requested as a forced tool
 * call, and its JSON comes back through the same text path. Calls on one client share
 * temperature_accepted_, which the first refusal over temperature clears, so later bodies leave
 * that setting out. Errors from HTTP, the stream and the model listing all end up as AiError
 * values.
 */
#include "ai/anthropic.hpp"

#include <nlohmann/json.hpp>

#include "ai/classify.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"
#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

using nlohmann::json;

constexpr std::string_view kToolDescription = "Return the result in this exact structure.";
constexpr std::string_view kWorkspaceSentence =
    "this Anthropic key is not tied to a workspace. Create a new key inside a workspace in the "
    "Anthropic Console (Settings \u2192 API keys), or enter the key as key|workspace-id";

// The result points into `object` and lasts only as long as that value does. A missing key and a
// value that isn't a string both give null.
const std::string* string_at(const json& object, const char* key) {
  const json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// nlohmann::json reads a braced list of pairs that start with a string as an object, hence the
// nested braces. A part that is not text must be an image, or std::get throws.
json message_part(const ContentPart& part) {
  if (const auto* text = std::get_if<TextPart>(&part))
    return {{"text", text->text}, {"type", "text"}};
  return {{"source",
           {{"data", std::get<ImagePart>(part).jpeg_base64},
            {"media_type", "image/jpeg"},
            {"type", "base64"}}},
          {"type", "image"}};
}

// The kind chosen here settles whether the call is retried: rate limits carry no retry-after, so
// they count as short and stay retryable, as do overloads and API errors. An unknown or absent
// type becomes a rejection, which is not retried.
AiError stream_error_event(const json& data) {
  static const json kNone;
  const json* error = member(data, "error");
  const json& e = error ? *error : kNone;
  const std::string* text = string_at(e, "message");
  std::string message = text ? *text : "stream error";
  const std::string* type = string_at(e, "type");
  std::string_view kind = type ? std::string_view(*type) : std::string_view();
  if (kind == "authentication_error" || kind == "permission_error") return AiError::auth(message);
  if (kind == "rate_limit_error") return AiError::rate_limited(std::nullopt);
  if (kind == "overloaded_error" || kind == "api_error") return AiError::provider(message);
  return AiError::rejected(message);
}

}  // namespace

// The first bar divides key from workspace: "k1 | ws" gives "k1" and "ws". With a bar present the
// environment isn't consulted, so "k1|" means no workspace even when the variable is set.
AnthropicKey split_anthropic_key(std::string_view stored, const EnvFn& env) {
  AnthropicKey out;
  if (auto bar = stored.find('|'); bar != std::string_view::npos) {
    out.key = std::string(util::unicode::trim(stored.substr(0, bar)));
    std::string workspace(util::unicode::trim(stored.substr(bar + 1)));
    if (!workspace.empty()) out.workspace = std::move(workspace);
    return out;
  }
  out.key = std::string(util::unicode::trim(stored));
  std::optional<std::string> from_env = env ? env(kAnthropicWorkspaceEnv) : std::nullopt;
  if (from_env && !from_env->empty()) out.workspace = std::move(from_env);
  return out;
}

json build_anthropic_body(std::string_view model, const ChatRequest& request,
                          bool send_temperature) {
  json messages = json::array();
  for (const ChatMessage& message : request.messages) {
    json content = json::array();
    for (const ContentPart& part : message.parts) content.push_back(message_part(part));
    messages.push_back({{"content", std::move(content)},
                        {"role", message.role == Role::user ? "user" : "assistant"}});
  }
  json body = json::object();
  body["max_tokens"] = request.max_tokens;
  body["messages"] = std::move(messages);
  body["model"] = std::string(model);
  body["stream"] = true;
  // A blank system prompt is left out, but one with content is sent untrimmed. The cache_control
  // mark asks for the prompt to be cached; the effect shows up in the cache_read and cache_write
  // counts.
  if (request.system && !util::unicode::trim(*request.system).empty()) {
    body["system"] = json::array({{{"cache_control", {{"type", "ephemeral"}}},
                                   {"text", *request.system},
                                   {"type", "text"}}});
  }
  if (send_temperature && request.temperature)
    body["temperature"] = static_cast<double>(*request.temperature);
  // Naming the tool in tool_choice makes the model answer by calling it, so the reply is JSON
  // shaped by input_schema rather than prose.
  if (request.schema) {
    json schema = request.schema->schema ? *request.schema->schema : json();
    body["tool_choice"] = {{"name", request.schema->name}, {"type", "tool"}};
    body["tools"] = json::array({{{"description", kToolDescription},
                                  {"input_schema", std::move(schema)},
                                  {"name", request.schema->name}}});
  }
  return body;
}

// Returns an error only for an "error" event; nullopt means carry on. Event types without a branch
// here are ignored.
std::optional<AiError> parse_anthropic_event(AnthropicStreamState& state, const SseEvent& event,
                                             const DeltaFn& on_delta) {
  auto parsed = util::parse_json_value(event.data);
  if (!parsed) return std::nullopt;  // not JSON: skipped
  const json& data = *parsed;
  const std::string* type = string_at(data, "type");
  if (!type) return std::nullopt;
  if (*type == "message_start") {
    static const json kNone;
    const json* message = member(data, "message");
    const json* usage = message ? member(*message, "usage") : nullptr;
    const json& u = usage ? *usage : kNone;
    // Input and cache counts come with the opening event, the output count later in message_delta,
    // so the usage is complete only once both have been seen.
    state.usage.input = count_at(u, "input_tokens");
    state.usage.cache_read = count_at(u, "cache_read_input_tokens");
    state.usage.cache_write = count_at(u, "cache_creation_input_tokens");
  } else if (*type == "content_block_delta") {
    const json* delta = member(data, "delta");
    if (!delta) return std::nullopt;
    // Prose arrives under "text" and tool input under "partial_json". Both are appended to the
    // same string, so the pieces {"a" and :1} end up as {"a":1} in state.text.
    const std::string* piece = string_at(*delta, "text");
    if (!piece) piece = string_at(*delta, "partial_json");
    if (piece && !piece->empty()) {
      state.text += *piece;
      if (on_delta) on_delta(*piece);
    }
  } else if (*type == "message_delta") {
    if (const json* delta = member(data, "delta")) {
      if (const std::string* reason = string_at(*delta, "stop_reason")) state.stop_reason = *reason;
    }
    if (const json* usage = member(data, "usage")) {
      // The count is a running total, so it replaces the earlier value instead of adding to it.
      // The type check leaves that value alone when the field is negative or not an integer.
      if (const json* output = member(*usage, "output_tokens");
          output && output->is_number_unsigned())
        state.usage.output = output->get<uint64_t>();
    }
  } else if (*type == "error") {
    return stream_error_event(data);
  }
  return std::nullopt;
}

// Recognises the case by the header's name in the error text and swaps in advice the user can act
// on. As a rejection it isn't retried, and ai_error_user_message() shows the sentence after "It
// said:".
AiError anthropic_workspace_error(AiError error) {
  if (fmt_ai_error(error).find("anthropic-workspace-id") != std::string::npos)
    return AiError::rejected(std::string(kWorkspaceSentence));
  return error;
}

// Trailing slashes go because the request paths are appended with a leading one. Members are
// initialised in the order the class declares them, so key_ has to be declared before scrub_,
// which reads it.
AnthropicClient::AnthropicClient(AnthropicConfig config, const ClientEnv& env)
    : id_(std::move(config.id)),
      parallel_calls_(config.parallel_calls),
      base_url_(strip_trailing_slashes(config.base_url.value_or(std::string(kAnthropicRoot)))),
      key_(split_anthropic_key(config.api_key, env.env)),
      scrub_(key_.key),
      model_(std::move(config.model)),
      http_(env.make_http()) {}

ClientCapabilities AnthropicClient::capabilities() const {
  return {
      .context_limit = std::nullopt, .vision = true, .streaming = true, .structured_output = true};
}

std::vector<net::HttpHeader> AnthropicClient::headers() const {
  std::vector<net::HttpHeader> out = {{"x-api-key", key_.key},
                                      {"anthropic-version", std::string(kAnthropicVersion)}};
  if (key_.workspace) out.push_back({"anthropic-workspace-id", *key_.workspace});
  return out;
}

std::expected<ChatReply, AiError> AnthropicClient::complete(const ChatRequest& request,
                                                            const DeltaFn& on_delta,
                                                            const util::CancelToken& cancel,
                                                            const NoticeFn& /*on_notice*/) {
  // Runs at most twice, since only attempt 1 can reach the `continue`. The state is created inside
  // the loop, so a resend starts with empty text and usage.
  for (int attempt = 1;; ++attempt) {
    net::HttpRequest http_request{.method = "POST", .url = base_url_ + "/v1/messages"};
    http_request.headers = headers();
    http_request.headers.push_back({"Content-Type", "application/json"});
    http_request.body =
        util::write_json(build_anthropic_body(model_, request, temperature_accepted_.load()));
    AnthropicStreamState state;
    auto streamed = stream_sse(
        *http_, http_request, cancel,
        [&](const SseEvent& event) { return parse_anthropic_event(state, event, on_delta); },
        scrub_);
    if (!streamed) {
      StreamError& failure = streamed.error();
      if (!failure.refused) return std::unexpected(std::move(failure.error));
      AiError error = anthropic_workspace_error(std::move(failure.error));
      // Only the call that clears the flag resends; a second refusal is final.
      bool names_temperature =
          util::unicode::to_lower(fmt_ai_error(error)).find("temperature") != std::string::npos;
      // exchange() comes last so that the flag is cleared only for a refusal that names
      // temperature. It returns the old value: the call that finds true goes round again, and its
      // second body is built without temperature.
      if (attempt == 1 && error.kind() == AiError::Kind::rejected && names_temperature &&
          temperature_accepted_.exchange(false))
        continue;
      return std::unexpected(std::move(error));
    }
    // Blank text is accepted when the token limit ended the reply, so the caller still gets the
    // stop reason and usage. Otherwise it is reported with kEmptyReply, which is_empty_reply()
    // looks for.
    if (!util::unicode::trim(state.text).empty() || state.stop_reason == "max_tokens")
      return ChatReply{std::move(state.text), std::move(state.stop_reason), state.usage};
    return std::unexpected(AiError::bad_output(std::string(kEmptyReply)));
  }
}

// Asks for one page of up to 100 models and does not follow further pages. A body that isn't JSON
// is an error, but JSON without a "data" array gives an empty list, and entries without a string
// id are skipped.
std::expected<std::vector<std::string>, AiError> AnthropicClient::list_models() {
  net::HttpRequest http_request{.method = "GET", .url = base_url_ + "/v1/models?limit=100"};
  http_request.headers = headers();
  auto response = http_->send(http_request, {});
  if (!response) return std::unexpected(unreachable_error(response.error()));
  if (!response->success())
    return std::unexpected(anthropic_workspace_error(classify_http_error(*response, scrub_)));
  auto body = util::parse_json_value(response->body);
  if (!body) return std::unexpected(AiError::bad_output(scrub_.scrub(body.error().text())));
  std::vector<std::string> ids;
  const json* data = member(*body, "data");
  if (!data || !data->is_array()) return ids;
  for (const json& entry : *data) {
    if (const std::string* id = string_at(entry, "id")) ids.push_back(*id);
  }
  return ids;
}

}  // namespace quillory::ai
