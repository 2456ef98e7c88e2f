// The loopback model server that every model-driven stage is tested
// against: an OpenAI-compatible chat server on 127.0.0.1 that answers each
// request by its schema name ("response_format"."json_schema"."name"; ""
// without one, as in the JSON-object and prompt-only forms), from that
// name's script or, when the script has nothing left, with the echo
// (peers/scripted_model_echo.hpp): a reply built from the prompt that
// satisfies the name's schema.
//
// Wire: POST "/v1/chat/completions" and GET "/v1/models" (one model,
// "scripted"). A request with "stream": true gets the text in up to three
// content events, then its finish reason, the usage and [DONE]; any other
// gets one "chat.completion" object. A reply text is sent after the step's
// delay and, with a writing pace, its completion tokens' time at that pace. Usage: request body
// bytes / 4 + 1 prompt tokens, reply bytes / 4 + 1 completion tokens. With a key, a request without
// "Authorization: Bearer <key>" gets 401 "authentication_error"; the key is never logged or
// recorded. Replies queued on fake() with reply_* still come first, without a key check.
//
// With a scenario (peers/review_scenario.hpp) a name whose script is empty
// is answered from the scenario first; only what it does not fit goes on to
// the echo, or in strict mode to the error, and is kept (unanswered()).
//
// With a deformation (peers/reply_deformation.hpp) every reply text the
// server sends, or only the replies of one name, is first bent the way the
// deformation says, as a real model with that habit would send it.
//
// Every chat request is kept (requests()). When the options name a record
// file, each chat request not taken by a reply_* is appended to it as one
// JSON line {"name", "body"}; the record holds the request bodies (never
// their headers) and goes only where the test says.
//
// Threads: every method may be called from any thread; requests are
// answered on the server's threads, several at once. The destructor ends
// delays and stalls at once and returns when every request has finished.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config.hpp"
#include "peers/openai_fake.hpp"
#include "peers/peer_server.hpp"
#include "peers/reply_deformation.hpp"

namespace quillory::peers {

class ReviewScenario;

// What answers a name whose script is empty.
enum class ScriptMode {
  echo,    // the echo
  strict,  // 500 "no scripted reply for <name>"
};

// One scripted answer. Made by the four factories; after() and repeated()
// return an adjusted copy. Requires: a failure's status outside 200 to 299.
struct ScriptStep {
  enum class Kind {
    content,  // `content` as the reply text, with `finish`
    failure,  // `status` with the service's error body
    echo,     // the echo, finish "stop"
    stall,    // 200 and headers, then silence until the server stops
  };
  Kind kind = Kind::echo;
  std::string content;                             // content: any text, sent as it is
  std::string finish = "stop";                     // content: the finish reason
  int status = 500;                                // failure: the HTTP status
  std::string message;                             // failure: "error"."message"
  std::string type;                                // failure: "error"."type"
  std::optional<std::string> retry_after;          // failure: the Retry-After header
  std::optional<std::chrono::milliseconds> delay;  // wait before answering; none: the server's
  bool repeat = false;                             // stays and answers every later request

  static ScriptStep reply(std::string content, std::string finish = "stop");
  static ScriptStep failure(int status, std::string message, std::string type,
                            std::optional<std::string> retry_after = std::nullopt);
  static ScriptStep echo();
  static ScriptStep stall();
  ScriptStep after(std::chrono::milliseconds wait) const;
  ScriptStep repeated() const;
};

// One message of a request: its role and its text parts joined by "\n".
struct ScriptedMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string text;
  std::size_t pictures = 0;  // image parts beside the text
  bool operator==(const ScriptedMessage&) const = default;
};

// One chat request as the server read it.
struct ScriptedRequest {
  std::string name;                       // the schema name; "" without one
  std::string raw_body;                   // the body exactly as sent
  std::optional<std::string> system;      // the text of the "system" message
  std::vector<ScriptedMessage> messages;  // the messages after it, in order
  std::optional<uint64_t> max_tokens;     // "max_tokens" or "max_completion_tokens"
  std::optional<double> temperature;
  bool stream = false;

  // Reads a request body; a body that is no JSON object gives a request
  // with only `raw_body` set.
  static ScriptedRequest from_body(std::string body);
  // The body parsed; a discarded value when it is no JSON.
  nlohmann::json body() const;
  // The texts of the user messages, in order.
  std::vector<std::string> user_texts() const;
  // The first user text: the step's rendered prompt, also in a repair turn.
  std::string prompt() const;
};

// A whole script, as the program reads it from its file.
struct Script {
  ScriptMode mode = ScriptMode::echo;
  std::chrono::milliseconds delay{0};  // every answer's wait unless its step sets one
  std::map<std::string, std::vector<ScriptStep>> steps;  // by schema name
};

// Reads a script file's text:
//   {"mode": "echo" | "strict", "delay_ms": n,
//    "steps": {"<name>": [step, …], …}}
// every member optional; a step is one of
//   {"content": text, "finish": text}        finish defaults to "stop"
//   {"status": n, "message": text, "type": text, "retry_after": text}
//   {"echo": true}    {"stall": true}
// each with optional "delay_ms" and "repeat". Unknown members are refused.
// The error is the reader's message.
std::expected<Script, std::string> read_script(std::string_view text);

// The requests a record file holds, oldest first; lines that are no record
// are skipped. Empty when the file cannot be read.
std::vector<ScriptedRequest> read_record(const std::filesystem::path& path);

struct ScriptedModelOptions {
  ScriptMode mode = ScriptMode::echo;
  std::chrono::milliseconds delay{0};              // wait before answers whose step sets none
  std::optional<double> tokens_per_second;         // a reply's tokens then take this long; none: 0
  std::optional<std::string> key;                  // the bearer key asked for; none: any request
  std::optional<std::filesystem::path> record;     // file to append one line per chat request to
  std::shared_ptr<const ReviewScenario> scenario;  // answers before the echo or the error
  std::optional<ReplyDeformation> deformation;     // applied to the reply texts sent
  std::string deformed_name;                       // only this name's replies; "": every name's
};

// A data folder's provider settings with the server at `base_url` as the
// default cloud provider: open_ai_compatible, model "scripted", vision on,
// no key.
ai::AiSettings scripted_provider_settings(std::string base_url);

class ScriptedModelServer {
 public:
  // Binds 127.0.0.1 on a free port and serves until destroyed. Throws
  // std::runtime_error when it cannot listen.
  explicit ScriptedModelServer(ScriptedModelOptions options = {});
  ~ScriptedModelServer();
  ScriptedModelServer(const ScriptedModelServer&) = delete;
  ScriptedModelServer& operator=(const ScriptedModelServer&) = delete;

  std::string base_url() const { return fake_.base_url(); }  // "http://127.0.0.1:<port>/v1"
  int port() { return fake_.server().port(); }
  // The fake underneath, for reply_* and the raw recording.
  OpenAiFake& fake() { return fake_; }

  // Appends steps to the name's script; each answers one request in turn.
  void script(std::string_view name, std::vector<ScriptStep> steps);

  // The chat requests received, oldest first: all, or those of one name.
  std::vector<ScriptedRequest> requests() const;
  std::vector<ScriptedRequest> requests(std::string_view name) const;
  // The requests that neither a script nor the scenario answered, oldest
  // first (with a scenario only).
  std::vector<ScriptedRequest> unanswered() const;

 private:
  Reply answer_chat(const RecordedRequest& request);
  Reply answer_models(const RecordedRequest& request) const;
  bool authorised(const RecordedRequest& request) const;
  // The step for the request: its name's script, else the scenario's
  // reply, else the echo; none when strict and nothing else answers.
  std::optional<ScriptStep> next_step(const ScriptedRequest& request);
  // Waits, or until the server stops; false once it is stopping.
  bool wait(std::chrono::milliseconds pause);
  // Waits the time the text's tokens take at the options' writing pace.
  bool write_at_pace(const std::string& text);
  void append_record(const ScriptedRequest& request);
  // The reply text as the options' deformation sends it for the request.
  std::string as_sent(const ScriptedRequest& request, std::string text) const;

  const ScriptedModelOptions options_;  // set once in the constructor

  mutable std::mutex mu_;            // guards the members below
  std::condition_variable stopped_;  // stopping_ was set
  bool stopping_ = false;
  std::map<std::string, std::deque<ScriptStep>, std::less<>> scripts_;
  std::vector<ScriptedRequest> unanswered_;

  std::mutex record_mu_;  // one record line at a time

  // Last, so it stops, and its request threads end, before the state above goes.
  OpenAiFake fake_;
};

}  // namespace quillory::peers
