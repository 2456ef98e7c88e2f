/*
 * Turns chat requests into streamed HTTP exchanges with an OpenAI-style server and gathers the
 * events into one reply. For each attempt, complete_at copies the shared form, builds a body from
 * it and feeds the events to parse_openai_chunk, which fills a state local to that attempt;
 * finish_reply then turns the state into the reply. When the server rejects the request,
 * adjust_request_form reads the refusal's text and changes the shared form for the next attempt.
 * The form outlives the call and is guarded by the mutex.
 */
#include "ai/openai.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ai/classify.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"
#include "util/unicode.hpp"

namespace quillory::ai {
namespace {

using nlohmann::json;

constexpr int kMaxAttempts = 4;
constexpr std::string_view kSchemaInstruction =
    "\n\nReply with a single JSON object that conforms to this JSON Schema, and nothing else:\n";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

json schema_value(const ChatSchema& schema) { return schema.schema ? *schema.schema : json(); }

// Without pictures the content is one string, the parts joined by newlines: "a" and "b" give "a",
// a line break, "b". One picture is enough to switch to an array of typed parts in the same order.
// A part that is neither text nor image would make std::get throw.
json message_content(const ChatMessage& message) {
  bool pictures = std::ranges::any_of(
      message.parts, [](const ContentPart& p) { return std::holds_alternative<ImagePart>(p); });
  if (!pictures) {
    std::string joined;
    for (size_t i = 0; i < message.parts.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += std::get<TextPart>(message.parts[i]).text;
    }
    return joined;
  }
  json parts = json::array();
  for (const ContentPart& part : message.parts) {
    if (const auto* text = std::get_if<TextPart>(&part)) {
      parts.push_back({{"type", "text"}, {"text", text->text}});
    } else {
      const auto& image = std::get<ImagePart>(part);
      parts.push_back({{"type", "image_url"},
                       {"image_url", {{"url", "data:image/jpeg;base64," + image.jpeg_base64}}}});
    }
  }
  return parts;
}

// Extra output tokens by effort; every other value, "minimal" and "none" included, adds nothing.
uint64_t extra_budget(std::string_view effort) {
  if (effort == "low") return 2000;
  if (effort == "medium") return 6000;
  if (effort == "high") return 12000;
  return 0;
}

std::expected<ChatReply, AiError> finish_reply(OpenAiStreamState state) {
  // Empty text is accepted only with the finish reason "length", where the token limit ended the
  // reply. A missing reason compares unequal to "length", so a stream with neither text nor reason
  // is an error.
  if (util::unicode::trim(state.text).empty() && state.finish_reason != "length")
    return std::unexpected(AiError::bad_output(std::string(kEmptyReply)));
  return ChatReply{std::move(state.text), std::move(state.finish_reason), state.usage};
}

void add_bearer(net::HttpRequest& request, const std::optional<std::string>& key) {
  if (key) request.headers.push_back({"Authorization", "Bearer " + *key});
}

KeyScrubber scrubber_of(const std::optional<std::string>& key) {
  return key ? KeyScrubber(*key) : KeyScrubber();
}

}  // namespace

bool is_reasoning_model(std::string_view model, bool is_cloud) {
  if (!is_cloud) return false;
  if (model.starts_with("gpt-5")) return true;
  // The size test comes first so that "o" alone is not read past its end: "o3" passes, "o" and
  // "omni" do not.
  return model.size() >= 2 && model[0] == 'o' && model[1] >= '0' && model[1] <= '9';
}

std::string configured_reasoning_effort(const EnvFn& env) {
  std::optional<std::string> value = env ? env(kReasoningEffortEnv) : std::nullopt;
  if (value && (*value == "low" || *value == "medium" || *value == "high")) return *value;
  return "minimal";
}

RequestForm initial_request_form(const OpenAiConfig& config, const EnvFn& env) {
  RequestForm form;
  if (is_reasoning_model(config.model, config.is_cloud))
    form.reasoning_effort = configured_reasoning_effort(env);
  form.max_completion_tokens = config.max_completion_tokens;
  return form;
}

json build_openai_body(std::string_view model, const ChatRequest& request,
                       const RequestForm& form) {
  std::string system = request.system.value_or("");
  // Both weaker modes carry the schema in the system text, because the body then holds it nowhere
  // else.
  if (form.response_mode != ResponseMode::json_schema && request.schema) {
    system += kSchemaInstruction;
    system += util::write_json(schema_value(*request.schema));
  }
  json messages = json::array();
  std::string_view trimmed = util::unicode::trim(system);
  if (!trimmed.empty()) messages.push_back({{"role", "system"}, {"content", std::string(trimmed)}});
  for (const ChatMessage& message : request.messages) {
    messages.push_back({{"role", message.role == Role::user ? "user" : "assistant"},
                        {"content", message_content(message)}});
  }

  json body = json::object();
  body["model"] = std::string(model);
  body["messages"] = std::move(messages);
  body["stream"] = true;
  body["stream_options"] = {{"include_usage", true}};
  const char* limit_key = form.max_completion_tokens ? "max_completion_tokens" : "max_tokens";
  body[limit_key] = request.max_tokens;
  if (form.send_temperature && request.temperature)
    body["temperature"] = static_cast<double>(*request.temperature);
  if (request.schema) {
    if (form.response_mode == ResponseMode::json_schema) {
      body["response_format"] = {{"type", "json_schema"},
                                 {"json_schema",
                                  {{"name", request.schema->name},
                                   {"strict", true},
                                   {"schema", schema_value(*request.schema)}}}};
    } else if (form.response_mode == ResponseMode::json_object) {
      body["response_format"] = {{"type", "json_object"}};
    }
  }
  if (form.reasoning_effort) {
    std::string effort = request.light ? "minimal" : *form.reasoning_effort;
    // Raises the limit set above: with max_tokens 1000 and effort "medium" the body asks for 1000
    // + 6000 = 7000. A light request uses "minimal" and so keeps 1000. The sum is made in 64 bits
    // so that a large limit does not wrap.
    if (uint64_t extra = extra_budget(effort); extra > 0)
      body[limit_key] = uint64_t{request.max_tokens} + extra;
    body["reasoning_effort"] = std::move(effort);
  }
  return body;
}

// Makes at most one change per refusal, in a fixed order. Each rule also tests the current form,
// so a text that names both token limits, such as one rejecting "max_tokens" in favour of
// "max_completion_tokens", moves a form using the first name to the second. The two token rules
// can undo each other, so the caller has to bound the number of attempts.
bool adjust_request_form(RequestForm& form, std::string_view message, bool has_schema) {
  std::string text = util::unicode::to_lower(message);
  if (contains(text, "max_completion_tokens") && form.max_completion_tokens) {
    form.max_completion_tokens = false;
    return true;
  }
  if (contains(text, "max_tokens") && !form.max_completion_tokens) {
    form.max_completion_tokens = true;
    return true;
  }
  if (contains(text, "reasoning_effort") && form.reasoning_effort) {
    // From "minimal" the effort moves to "none" if the text contains that word; in any other case
    // the parameter is dropped, so a later refusal that names it at "none" removes it.
    if (*form.reasoning_effort == "minimal" && contains(text, "none")) {
      form.reasoning_effort = "none";
    } else {
      form.reasoning_effort.reset();
    }
    return true;
  }
  if (contains(text, "temperature") && form.send_temperature) {
    form.send_temperature = false;
    return true;
  }
  bool names_format = contains(text, "response_format") || contains(text, "json_schema") ||
                      contains(text, "schema");
  if (names_format && has_schema && form.response_mode != ResponseMode::prompt_only) {
    // One step down per refusal: json_schema, then json_object, then prompt_only, where the test
    // above stops.
    form.response_mode = form.response_mode == ResponseMode::json_schema
                             ? ResponseMode::json_object
                             : ResponseMode::prompt_only;
    return true;
  }
  return false;
}

std::optional<AiError> parse_openai_chunk(OpenAiStreamState& state, std::string_view data,
                                          const DeltaFn& on_delta) {
  // The end marker is not JSON, so it must be caught before the parser sees it.
  if (data == "[DONE]") return std::nullopt;
  auto parsed = util::parse_json_value(data);
  if (!parsed) return AiError::bad_output("bad stream chunk: " + parsed.error().text());
  const json& chunk = *parsed;
  if (!chunk.is_object()) return std::nullopt;
  if (auto error = chunk.find("error"); error != chunk.end() && !error->is_null())
    return AiError::provider(error_body_message(data));
  // A chunk may have an empty choices array, as the one carrying the usage does, so the array is
  // tested before its first element is read.
  if (auto choices = chunk.find("choices");
      choices != chunk.end() && choices->is_array() && !choices->empty()) {
    const json& first = (*choices)[0];
    if (first.is_object()) {
      if (auto delta = first.find("delta"); delta != first.end() && delta->is_object()) {
        auto content = delta->find("content");
        if (content != delta->end() && content->is_string()) {
          // The piece refers into the chunk parsed here, so on_delta must copy what it wants to
          // keep.
          const auto& piece = content->get_ref<const std::string&>();
          if (!piece.empty()) {
            state.text += piece;
            if (on_delta) on_delta(piece);
          }
        }
      }
      if (auto reason = first.find("finish_reason"); reason != first.end() && reason->is_string())
        state.finish_reason = reason->get<std::string>();
    }
  }
  if (auto usage = chunk.find("usage"); usage != chunk.end() && usage->is_object()) {
    // Starting from a fresh value makes a later usage report replace an earlier one instead of
    // mixing with it.
    state.usage = TokenUsage{};
    state.usage.input = count_at(*usage, "prompt_tokens");
    state.usage.output = count_at(*usage, "completion_tokens");
    if (auto details = usage->find("prompt_tokens_details"); details != usage->end())
      state.usage.cache_read = count_at(*details, "cached_tokens");
  }
  return std::nullopt;
}

std::vector<std::string> read_openai_model_ids(const json& data) {
  std::vector<std::string> ids;
  if (!data.is_array()) return ids;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id != entry.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

// Trailing slashes go before the configuration becomes const, so appending "/chat/completions"
// later gives no double slash. The order of the members matters: form_ is initialised from
// config_, which must be declared before it.
OpenAiClient::OpenAiClient(OpenAiConfig config, const ClientEnv& env)
    : config_([&] {
        config.base_url = strip_trailing_slashes(std::move(config.base_url));
        return std::move(config);
      }()),
      http_(env.make_http()),
      form_(initial_request_form(config_, env.env)) {}

ClientCapabilities OpenAiClient::capabilities() const {
  return {.context_limit = std::nullopt,
          .vision = config_.vision,
          .streaming = true,
          .structured_output = true};
}

RequestForm OpenAiClient::form() const {
  std::lock_guard lock(mu_);
  return form_;
}

std::expected<ChatReply, AiError> OpenAiClient::complete(const ChatRequest& request,
                                                         const DeltaFn& on_delta,
                                                         const util::CancelToken& cancel,
                                                         const NoticeFn& /*on_notice*/) {
  return complete_at(config_.base_url, config_.api_key, request, on_delta, cancel);
}

std::expected<ChatReply, AiError> OpenAiClient::complete_at(
    std::string_view base_url, const std::optional<std::string>& api_key,
    const ChatRequest& request, const DeltaFn& on_delta, const util::CancelToken& cancel) {
  const KeyScrubber scrub = scrubber_of(api_key);
  for (int attempt = 1;; ++attempt) {
    // Built anew for each attempt, as the form may have changed since the last one, by this call
    // or another.
    net::HttpRequest http_request{
        .method = "POST",
        .url = std::string(base_url) + "/chat/completions",
        .headers = {{"Content-Type", "application/json"}},
        .body = util::write_json(build_openai_body(config_.model, request, form()))};
    add_bearer(http_request, api_key);
    // Fresh for each attempt, so nothing gathered from a failed stream enters the reply.
    OpenAiStreamState state;
    auto streamed = stream_sse(
        *http_, http_request, cancel,
        [&](const SseEvent& event) { return parse_openai_chunk(state, event.data, on_delta); },
        scrub);
    if (streamed) return finish_reply(std::move(state));
    StreamError& failure = streamed.error();
    if (!failure.refused || failure.error.kind() != AiError::Kind::rejected)
      return std::unexpected(std::move(failure.error));
    bool changed = false;
    {
      std::lock_guard lock(mu_);
      changed = adjust_request_form(form_, failure.error.text(), request.schema.has_value());
    }
    if (!changed) return std::unexpected(std::move(failure.error));
    // Tested after the change, so a form altered by the fourth refusal is not tried in this call
    // but stays for later ones.
    if (attempt >= kMaxAttempts) {
      return std::unexpected(
          AiError::rejected("the server rejected the request in every supported form"));
    }
  }
}

std::expected<std::vector<std::string>, AiError> OpenAiClient::list_models() {
  net::HttpRequest http_request{.method = "GET", .url = config_.base_url + "/models"};
  add_bearer(http_request, config_.api_key);
  auto response = http_->send(http_request, {});
  if (!response) return std::unexpected(unreachable_error(response.error()));
  const KeyScrubber scrub = scrubber_of(config_.api_key);
  if (!response->success()) return std::unexpected(classify_http_error(*response, scrub));
  auto body = util::parse_json_value(response->body);
  if (!body) return std::unexpected(AiError::bad_output(scrub.scrub(body.error().text())));
  std::vector<std::string> ids;
  // A body that is valid JSON but has no "data" array gives an empty list, not an error.
  if (body->is_object()) {
    if (auto data = body->find("data"); data != body->end()) ids = read_openai_model_ids(*data);
  }
  std::ranges::stable_sort(ids);
  return ids;
}

}  // namespace quillory::ai
