/*
 * Answers chat completion requests over HTTP from a script, so that a client can be tested without
 * a real model. Each request body is decoded into a ScriptedRequest, written to the record if
 * there is one, and checked for its key. next_step then takes the reply from the queue for the
 * request's name, else from the scenario, else falls back by mode to an echo or an error. The
 * reply is held back for its delay and pace, then sent whole or as a stream. `mu_` guards the
 * queues, the unanswered requests and the stop flag that cuts waits short.
 */
#include "peers/scripted_model.hpp"

#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "peers/review_scenario.hpp"
#include "peers/scripted_model_echo.hpp"
#include "util/json_codec.hpp"

namespace quillory::peers {

// How the script file spells its parts; read by the strict reader so that a
// bad file fails with its standard message.
struct StepEntry {
  // Optional, so that to_step can tell an absent key from an empty text: `"content": ""` is a
  // valid step that replies with nothing.
  std::optional<std::string> content;
  std::string finish = "stop";
  std::optional<int> status;
  std::string message;
  std::string type;
  std::optional<std::string> retry_after;
  bool echo = false;
  bool stall = false;
  // Absent means the server's own delay applies; 0 is a value of its own and means no wait.
  std::optional<uint64_t> delay_ms;
  bool repeat = false;
};

// An empty object is a valid script: it echoes each request without delay. The keys of `steps` are
// the schema names that requests carry.
struct ScriptEntry {
  ScriptMode mode = ScriptMode::echo;
  uint64_t delay_ms = 0;
  std::map<std::string, std::vector<StepEntry>> steps;
};

}  // namespace quillory::peers

namespace quillory::util::json {
template <>
struct EnumNames<peers::ScriptMode> {
  static constexpr std::array<std::string_view, 2> names = {"echo", "strict"};
};
template <>
struct Record<peers::StepEntry> {
  using S = peers::StepEntry;
  static constexpr std::string_view name = "ScriptStep";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::tuple{
      field("content", &S::content),
      field("finish", &S::finish, kAbsentDefault),
      field("status", &S::status),
      field("message", &S::message, kAbsentDefault),
      field("type", &S::type, kAbsentDefault),
      field("retry_after", &S::retry_after),
      field("echo", &S::echo, kAbsentDefault),
      field("stall", &S::stall, kAbsentDefault),
      field("delay_ms", &S::delay_ms),
      field("repeat", &S::repeat, kAbsentDefault),
  };
};
template <>
struct Record<peers::ScriptEntry> {
  using S = peers::ScriptEntry;
  static constexpr std::string_view name = "Script";
  static constexpr bool deny_unknown = true;
  static constexpr auto fields = std::tuple{
      field("mode", &S::mode, kAbsentDefault),
      field("delay_ms", &S::delay_ms, kAbsentDefault),
      field("steps", &S::steps, kAbsentDefault),
  };
};
}  // namespace quillory::util::json

namespace quillory::peers {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Follows the keys down from `object` and gives null as soon as a key is missing or the value
// reached is not an object, which covers a body that failed to parse. The result points into
// `object`, so the caller must keep that value alive and unchanged while using it.
const json* member_at(const json& object, std::initializer_list<const char*> path) {
  const json* at = &object;
  for (const char* key : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// A missing value, one that is not a string and an empty string all give an empty text; use
// member_at where the difference matters.
std::string text_at(const json& object, std::initializer_list<const char*> path) {
  const json* at = member_at(object, path);
  return at != nullptr && at->is_string() ? at->get<std::string>() : std::string();
}

// A message's content: one string, or parts of which the texts are joined.
ScriptedMessage read_message(const json& message) {
  ScriptedMessage out{text_at(message, {"role"}), "", 0};
  const json* content = member_at(message, {"content"});
  if (content == nullptr) return out;
  if (content->is_string()) {
    out.text = content->get<std::string>();
    return out;
  }
  // A null content, for instance, leaves the text empty but keeps the message and its role.
  if (!content->is_array()) return out;
  for (const json& part : *content) {
    if (text_at(part, {"type"}) == "image_url") {
      ++out.pictures;
    } else if (text_at(part, {"type"}) == "text") {
      // The line break goes in only once there is text before it, and pictures add to the count
      // alone: the parts "A", a picture and "B" give "A\nB" with one picture.
      if (!out.text.empty()) out.text += '\n';
      out.text += text_at(part, {"text"});
    }
  }
  return out;
}

// `index` counts from 0, while the messages count from 1: the first step of a list is reported as
// step 1.
std::expected<ScriptStep, std::string> to_step(const std::string& name, std::size_t index,
                                               const StepEntry& entry) {
  // Adds up which kinds the entry asks for. An entry with `content` and `stall` gives 2, one with
  // just a `delay_ms` gives 0, and both are refused, so the chain below never has to choose
  // between two kinds.
  const int kinds = int{entry.content.has_value()} + int{entry.status.has_value()} +
                    int{entry.echo} + int{entry.stall};
  if (kinds != 1) {
    return std::unexpected(fmt::format(
        "step {} of `{}`: expected exactly one of `content`, `status`, `echo` or `stall`",
        index + 1, name));
  }
  ScriptStep step;
  if (entry.content) {
    step = ScriptStep::reply(*entry.content, entry.finish);
  } else if (entry.status) {
    if (*entry.status >= 200 && *entry.status <= 299) {
      return std::unexpected(
          fmt::format("step {} of `{}`: invalid value: integer `{}`, expected a status outside "
                      "200 to 299",
                      index + 1, name, *entry.status));
    }
    step = ScriptStep::failure(*entry.status, entry.message, entry.type, entry.retry_after);
  } else if (entry.stall) {
    // An entry with `echo` matches no branch of this chain and keeps the default step, which is
    // what ScriptStep::echo() returns.
    step = ScriptStep::stall();
  }
  // The delay and the repeat flag must be set after the chain, since each branch replaces the
  // whole step and would wipe them.
  if (entry.delay_ms) step.delay = std::chrono::milliseconds(*entry.delay_ms);
  step.repeat = entry.repeat;
  return step;
}

// Up to three pieces, never splitting a character.
std::vector<std::string> three_pieces(const std::string& text) {
  std::vector<std::string> pieces;
  // Rounding up past a third keeps the count at three or fewer: 10 bytes give a size of 4 and
  // pieces of 4, 4 and 2. An empty text gives no pieces.
  const std::size_t size = text.size() / 3 + 1;
  std::size_t at = 0;
  while (at < text.size()) {
    // The cut then moves on past UTF-8 continuation bytes (those of the form 10xxxxxx), so a piece
    // may be a few bytes longer than `size` but ends where a character ends.
    std::size_t end = std::min(text.size(), at + size);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

Reply completion_reply(const ScriptedRequest& request, const std::string& text,
                       const std::string& finish) {
  // Estimates one token for every four bytes, plus one so that it is never 0: a reply of 400 bytes
  // counts as 101 tokens. write_at_pace uses the same sum for the reply and must change with it.
  const OpenAiUsage usage{request.raw_body.size() / 4 + 1, text.size() / 4 + 1, 0};
  if (request.stream) {
    std::vector<std::string> events;
    for (const std::string& piece : three_pieces(text))
      events.push_back(OpenAiFake::content_event(piece));
    // The order matters to a client that reads the stream: the finish reason follows the last
    // piece of text, then comes the usage, and the done event closes the stream.
    events.push_back(OpenAiFake::finish_event(finish));
    events.push_back(OpenAiFake::usage_event(usage));
    events.push_back(OpenAiFake::done_event());
    return OpenAiFake::stream(std::move(events));
  }
  json body{{"id", "chatcmpl-scripted"},
            {"object", "chat.completion"},
            {"created", std::time(nullptr)},
            {"model", "scripted"},
            {"choices", json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", text}}},
                                      {"finish_reason", finish}}})},
            {"usage",
             {{"prompt_tokens", usage.prompt_tokens},
              {"completion_tokens", usage.completion_tokens},
              {"total_tokens", usage.prompt_tokens + usage.completion_tokens}}}};
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw in the middle of a request.
  return Reply::json(200, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

ScriptStep ScriptStep::reply(std::string content, std::string finish) {
  ScriptStep step;
  step.kind = Kind::content;
  step.content = std::move(content);
  step.finish = std::move(finish);
  return step;
}

ScriptStep ScriptStep::failure(int status, std::string message, std::string type,
                               std::optional<std::string> retry_after) {
  ScriptStep step;
  step.kind = Kind::failure;
  step.status = status;
  step.message = std::move(message);
  step.type = std::move(type);
  step.retry_after = std::move(retry_after);
  return step;
}

ScriptStep ScriptStep::echo() { return ScriptStep{}; }

ScriptStep ScriptStep::stall() {
  ScriptStep step;
  step.kind = Kind::stall;
  return step;
}

// Works on a copy, as repeated() does, so one step can serve as the base of several and the calls
// can be chained.
ScriptStep ScriptStep::after(std::chrono::milliseconds wait) const {
  ScriptStep step = *this;
  step.delay = wait;
  return step;
}

ScriptStep ScriptStep::repeated() const {
  ScriptStep step = *this;
  step.repeat = true;
  return step;
}

ScriptedRequest ScriptedRequest::from_body(std::string body) {
  ScriptedRequest out;
  out.raw_body = std::move(body);
  // A body that does not parse gives a discarded value, not an exception. The request then comes
  // back with just its raw body, which answer_chat turns into a 400 and append_record keeps as
  // text.
  const json value = json::parse(out.raw_body, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return out;
  out.name = text_at(value, {"response_format", "json_schema", "name"});
  if (const json* messages = member_at(value, {"messages"}); messages && messages->is_array()) {
    for (const json& m : *messages) {
      ScriptedMessage message = read_message(m);
      // Only a system message that comes before all others is set apart. A second one, or one
      // after a user message, stays in `messages` at its place in the order.
      if (message.role == "system" && !out.system && out.messages.empty()) {
        out.system = std::move(message.text);
      } else {
        out.messages.push_back(std::move(message));
      }
    }
  }
  // If a body holds both keys, `max_completion_tokens` wins because it is read last. A negative
  // number or a fraction is passed over, as if the key were absent.
  for (const char* key : {"max_tokens", "max_completion_tokens"}) {
    const json* limit = member_at(value, {key});
    if (limit != nullptr && limit->is_number_unsigned()) out.max_tokens = limit->get<uint64_t>();
  }
  if (const json* t = member_at(value, {"temperature"}); t && t->is_number())
    out.temperature = t->get<double>();
  const json* stream = member_at(value, {"stream"});
  out.stream = stream != nullptr && stream->is_boolean() && stream->get<bool>();
  return out;
}

// Parses the raw body again on each call, and gives a discarded value if it is not JSON. Keep the
// result in a variable before taking pointers into it.
json ScriptedRequest::body() const {
  return json::parse(raw_body, nullptr, /*allow_exceptions=*/false);
}

std::vector<std::string> ScriptedRequest::user_texts() const {
  std::vector<std::string> texts;
  for (const ScriptedMessage& m : messages) {
    if (m.role == "user") texts.push_back(m.text);
  }
  return texts;
}

// Takes the first user message only; later user turns are in user_texts().
std::string ScriptedRequest::prompt() const {
  auto texts = user_texts();
  return texts.empty() ? std::string() : texts.front();
}

// The first bad step ends the reading with its message, so a caller never gets half a script.
std::expected<Script, std::string> read_script(std::string_view text) {
  auto entry = util::json::read_json<ScriptEntry>(text);
  if (!entry) return std::unexpected(entry.error().text());
  Script script{entry->mode, std::chrono::milliseconds(entry->delay_ms), {}};
  for (const auto& [name, entries] : entry->steps) {
    auto& steps = script.steps[name];
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto step = to_step(name, i, entries[i]);
      if (!step) return std::unexpected(step.error());
      steps.push_back(std::move(*step));
    }
  }
  return script;
}

// Reads back the lines append_record writes. A body stored as a string is taken as it is, while an
// object is written out again, so its spacing and key order may differ from what the client sent.
// Lines without a body are skipped, and a file that cannot be opened gives an empty list.
std::vector<ScriptedRequest> read_record(const std::filesystem::path& path) {
  std::vector<ScriptedRequest> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const json record = json::parse(line, nullptr, /*allow_exceptions=*/false);
    const json* body = member_at(record, {"body"});
    if (body == nullptr) continue;
    out.push_back(ScriptedRequest::from_body(
        body->is_string() ? body->get<std::string>()
                          : body->dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  return out;
}

ai::AiSettings scripted_provider_settings(std::string base_url) {
  return {{{.id = "scripted",
            .kind = ai::ProviderKind::open_ai_compatible,
            .name = "Scripted",
            .base_url = std::move(base_url),
            .model = "scripted",
            .vision = true,
            .requires_key = false}},
          "scripted"};
}

// Both handlers hold `this`, so the server object has to stay where it was built for as long as
// requests can arrive.
ScriptedModelServer::ScriptedModelServer(ScriptedModelOptions options)
    : options_(std::move(options)) {
  fake_.server().on({"POST", "/v1/chat/completions"},
                    [this](const RecordedRequest& request) { return answer_chat(request); });
  fake_.server().on({"GET", "/v1/models"},
                    [this](const RecordedRequest& request) { return answer_models(request); });
}

ScriptedModelServer::~ScriptedModelServer() {
  {
    // The flag is set under the lock that wait() holds when it tests it; otherwise a request could
    // test the flag, miss the notification and sleep out its full delay.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopped_.notify_all();
}

// Adds to the end of the name's queue, so repeated calls build up one sequence and drop nothing
// queued earlier.
void ScriptedModelServer::script(std::string_view name, std::vector<ScriptStep> steps) {
  std::lock_guard lock(mu_);
  auto it = scripts_.find(name);
  if (it == scripts_.end())
    it = scripts_.emplace(std::string(name), std::deque<ScriptStep>{}).first;
  for (ScriptStep& step : steps) it->second.push_back(std::move(step));
}

std::vector<ScriptedRequest> ScriptedModelServer::requests() const {
  std::vector<ScriptedRequest> out;
  for (const RecordedRequest& request : fake_.chat_requests())
    out.push_back(ScriptedRequest::from_body(request.body));
  return out;
}

std::vector<ScriptedRequest> ScriptedModelServer::requests(std::string_view name) const {
  std::vector<ScriptedRequest> out;
  for (ScriptedRequest& request : requests()) {
    if (request.name == name) out.push_back(std::move(request));
  }
  return out;
}

// With no key set every request passes; otherwise the header must match "Bearer " and the key
// exactly.
bool ScriptedModelServer::authorised(const RecordedRequest& request) const {
  return !options_.key || request.header("Authorization") == "Bearer " + *options_.key;
}

Reply ScriptedModelServer::answer_models(const RecordedRequest& request) const {
  if (!authorised(request))
    return OpenAiFake::error_reply(401, "Incorrect API key provided.", "authentication_error");
  return OpenAiFake::models_reply({"scripted"});
}

Reply ScriptedModelServer::answer_chat(const RecordedRequest& recorded) {
  const ScriptedRequest request = ScriptedRequest::from_body(recorded.body);
  // Recording comes before the checks, so requests refused with 401 or 400 are in the record too.
  // Those checks in turn come before next_step, so a refused request uses up no step.
  append_record(request);
  if (!authorised(recorded))
    return OpenAiFake::error_reply(401, "Incorrect API key provided.", "authentication_error");
  if (!request.body().is_object())
    return OpenAiFake::error_reply(400, "The request body is not a JSON object.");
  // The step is taken before any waiting, so a slow step does not hold back the queue: requests
  // that arrive meanwhile get the steps after it.
  std::optional<ScriptStep> step = next_step(request);
  if (!step) {
    return OpenAiFake::error_reply(500, fmt::format("no scripted reply for {}", request.name),
                                   "server_error");
  }
  if (!wait(step->delay.value_or(options_.delay)))
    return OpenAiFake::error_reply(503, "the server is stopping", "server_error");
  switch (step->kind) {
    case ScriptStep::Kind::content: {
      const std::string text = as_sent(request, step->content);
      // The pace is measured on the text as it will be sent, after any deformation.
      if (!write_at_pace(text))
        return OpenAiFake::error_reply(503, "the server is stopping", "server_error");
      return completion_reply(request, text, step->finish);
    }
    case ScriptStep::Kind::failure: {
      Headers headers;
      if (step->retry_after) headers.emplace_back("Retry-After", *step->retry_after);
      return OpenAiFake::error_reply(step->status, step->message, step->type, std::move(headers));
    }
    case ScriptStep::Kind::stall: {
      Reply reply = OpenAiFake::stream({OpenAiFake::content_event("")});
      reply.stall_after = 0;
      return reply;
    }
    case ScriptStep::Kind::echo: break;
  }
  // `schema` points into this value, so it needs a name: a pointer into a temporary would dangle
  // by the time echo_reply reads it.
  const json body = request.body();
  const json* schema = member_at(body, {"response_format", "json_schema", "schema"});
  const std::string text = as_sent(request, echo_reply(request.name, request.prompt(), schema));
  if (!write_at_pace(text))
    return OpenAiFake::error_reply(503, "the server is stopping", "server_error");
  return completion_reply(request, text, "stop");
}

// Scripted, scenario and echoed texts all pass through here, failures do not. An empty
// `deformed_name` means the deformation applies to every request.
std::string ScriptedModelServer::as_sent(const ScriptedRequest& request, std::string text) const {
  if (!options_.deformation) return text;
  if (!options_.deformed_name.empty() && request.name != options_.deformed_name) return text;
  return deform_reply(text, *options_.deformation);
}

// Waits as long as a model would take to write the text: 400 bytes are 101 tokens, which at 50
// tokens a second take 2020 ms. False means the server is stopping and the caller must not send
// the text.
bool ScriptedModelServer::write_at_pace(const std::string& text) {
  if (!options_.tokens_per_second || *options_.tokens_per_second <= 0) return true;
  // As many tokens as the usage reports for the reply.
  const double tokens = static_cast<double>(text.size() / 4 + 1);
  return wait(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(tokens / *options_.tokens_per_second)));
}

std::optional<ScriptStep> ScriptedModelServer::next_step(const ScriptedRequest& request) {
  {
    // The inner block frees the lock before the scenario is asked. That lets other requests go on
    // meanwhile, and it is needed for the second lock below, as a std::mutex must not be locked
    // twice by one thread.
    std::lock_guard lock(mu_);
    auto it = scripts_.find(request.name);
    if (it != scripts_.end() && !it->second.empty()) {
      ScriptStep step = it->second.front();
      // A repeated step stays at the front for good, so steps queued behind it under the same name
      // are never reached.
      if (!step.repeat) it->second.pop_front();
      return step;
    }
  }
  if (options_.scenario) {
    if (auto reply = options_.scenario->answer(request)) return ScriptStep::reply(*reply);
    std::lock_guard lock(mu_);
    // Noted in either mode, so a test can find gaps in its scenario even when an echo covers them.
    unanswered_.push_back(request);
  }
  if (options_.mode == ScriptMode::strict) return std::nullopt;
  return ScriptStep::echo();
}

std::vector<ScriptedRequest> ScriptedModelServer::unanswered() const {
  std::lock_guard lock(mu_);
  return unanswered_;
}

// True when the pause ran its course, false when the server began to stop. The lock is released
// during the sleep, so other requests can take steps and wait at the same time. Once stopping,
// even a pause of zero gives false.
bool ScriptedModelServer::wait(std::chrono::milliseconds pause) {
  std::unique_lock lock(mu_);
  return !stopped_.wait_for(lock, pause, [this] { return stopping_; });
}

void ScriptedModelServer::append_record(const ScriptedRequest& request) {
  if (!options_.record) return;
  const json parsed = request.body();
  // A body that parses is stored as JSON and any other as a string of its raw text; read_record
  // relies on that difference.
  const json line{{"name", request.name},
                  {"body", parsed.is_discarded() ? json(request.raw_body) : parsed}};
  // The record has a lock of its own so that lines from parallel requests do not mix and file
  // writes do not hold up the queues. The file is opened and closed for each line, so a line is
  // written out before the lock is let go.
  std::lock_guard lock(record_mu_);
  std::ofstream(*options_.record, std::ios::app | std::ios::binary)
      << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
}

}  // namespace quillory::peers
