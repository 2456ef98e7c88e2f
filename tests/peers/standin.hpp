// What the two stand-in servers (whisper-server, llama-server) share: the
// command line, the test scenario read from the model file, readiness, the
// request record and the serving loop.
//
// A stand-in accepts the real server's command line, answers "--version"
// with one line, binds only the given host and port, and speaks the real
// HTTP interface. What it does beyond that comes from the model file given
// with "-m": when the file starts with a JSON object, its members are the
// scenario (below); any other file (a real or sparse model) is the default
// scenario: ready at once, every reply prompt and successful.
//
// Scenario members, all optional:
//   "ready_after_ms": n     the health path answers 503 for the first n ms
//   "never_ready": true     the health path always answers 503
//   "exit_code": n          print "log_lines" lines, then exit with n at start
//   "log_lines": n          lines "line 1" … "line n" (default 0)
//   "reply_delay_ms": n     wait before answering a work request
//   "status": n             answer work requests with this status and an error body
//   "reply": text           the reply text (chat content, transcript text)
//   "segments": [...]       speech: the verbose_json segments, sent as given
//   "language": text        speech: the reported language (default "english")
//   "pieces": true          speech: "segments" are the whole audio's; each
//                           request is its next piece and gets the segments
//                           that start inside it, timed from the piece's
//                           start (the audio starts again after the piece
//                           that holds the last segment's end)
//   "record": path          append one JSON line per work request to this file
//   "record_times": true    write each record line once its reply has ended,
//                           with "start_ns" (the headers read) and "end_ns"
//                           (the last byte written) on the steady clock
//                           (CLOCK_MONOTONIC, shared by all processes)
// Work requests are the speech server's POST /inference and the language
// server's POST /v1/chat/completions.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quillory::peers::standin {

struct Scenario {
  std::chrono::milliseconds ready_after{0};
  bool never_ready = false;
  std::optional<int> exit_code;
  int log_lines = 0;
  std::chrono::milliseconds reply_delay{0};
  std::optional<int> status;
  std::optional<std::string> reply;
  std::optional<std::string> segments;  // JSON text of the segments array
  std::string language = "english";
  bool pieces = false;
  std::optional<std::string> record;
  bool record_times = false;

  // The scenario of a model file; the default one for a file that is no
  // JSON object (or cannot be read).
  static Scenario from_model_file(const std::string& path);
};

// The command line of one server: options with a value, and flags.
struct CommandLine {
  std::map<std::string, std::string> values;  // "-m" → "/path/model", …
  std::vector<std::string> flags;             // "--no-webui", …

  std::optional<std::string> value(std::string_view option) const;
  bool has_flag(std::string_view flag) const;
};

struct ServerSpec {
  std::string_view name;                         // "llama-server"
  std::span<const std::string_view> with_value;  // options that take a value
  std::span<const std::string_view> flags;       // options without one
  std::string_view health_path;                  // answers 503 until ready
};

// What route handlers get: the command line, the scenario, and helpers.
class Context {
 public:
  Context(CommandLine command_line, Scenario scenario);

  const CommandLine& command_line() const { return command_line_; }
  const Scenario& scenario() const { return scenario_; }
  bool ready() const;
  // Waits the scenario's reply delay.
  void delay_reply() const;
  // Appends {"path", "authorization", "body", "fields"} as one JSON line to
  // the scenario's record file, when it names one; with "record_times" the
  // line waits for sent().
  void record(const httplib::Request& request) const;
  // Every request's arrival and the end of its reply, for timed records.
  void arrived(const httplib::Request& request) const;
  void sent(const httplib::Request& request) const;
  // One line to standard output (the server's log), flushed.
  void log(std::string_view line) const;

 private:
  void append_line(const std::string& line) const;  // requires mu_ held

  CommandLine command_line_;
  Scenario scenario_;
  std::chrono::steady_clock::time_point started_;
  mutable std::mutex mu_;  // one writer at a time for the log and the record; guards the below
  // Timed records: arrivals and the lines waiting for their reply's end.
  mutable std::map<const httplib::Request*, std::chrono::steady_clock::time_point> arrivals_;
  mutable std::map<const httplib::Request*, std::string> waiting_;  // JSON texts
};

using Routes = std::function<void(httplib::Server&, const Context&)>;

// The whole program: parses the command line (printing the version or a
// usage error), runs the scenario's start-up, binds and serves until killed.
int run(const ServerSpec& wanted, const Routes& routes, int argc, char** argv);

// A JSON value that satisfies `schema` (the subset our reply schemas use:
// type, enum, const, anyOf/oneOf, properties/required, items/minItems,
// string lengths, number bounds).
nlohmann::json value_for_schema(const nlohmann::json& schema);

}  // namespace quillory::peers::standin
