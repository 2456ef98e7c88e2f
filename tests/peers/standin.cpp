/*
 * Runs a small HTTP server whose behaviour is read from the file given as its model. run() checks
 * the command line, loads the scenario and either exits at once or serves the health path and the
 * routes its caller adds. The Context is shared by the handlers: it knows when the server counts
 * as ready and writes the request record. With times on, a record line waits between the handler
 * and the logger, so that it can carry both the arrival and the end of the reply.
 */
#include "peers/standin.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

namespace quillory::peers::standin {
namespace {

using nlohmann::json;

// A model file may be gigabytes of zeros: only its start can be a scenario.
constexpr std::size_t kScenarioBytes = 1 << 16;

// Reads at most kScenarioBytes. A shorter file ends the read early, and gcount() then cuts off the
// zeros that were not overwritten.
std::string read_start(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(kScenarioBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::chrono::milliseconds ms_of(const json& scenario, const char* key) {
  return std::chrono::milliseconds(scenario.value(key, 0));
}

int64_t nanoseconds_of(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

// Every key is optional and falls back to a default. A file that is not a JSON object, such as a
// real model or one longer than the part that is read, gives the plain default scenario.
Scenario Scenario::from_model_file(const std::string& path) {
  Scenario s;
  // With exceptions turned off, broken input gives a discarded value, which is not an object and
  // so ends in the defaults.
  json j = json::parse(read_start(path), nullptr, false);
  if (!j.is_object()) return s;
  s.ready_after = ms_of(j, "ready_after_ms");
  s.never_ready = j.value("never_ready", false);
  if (j.contains("exit_code")) s.exit_code = j["exit_code"].get<int>();
  s.log_lines = j.value("log_lines", 0);
  s.reply_delay = ms_of(j, "reply_delay_ms");
  if (j.contains("status")) s.status = j["status"].get<int>();
  if (j.contains("reply")) s.reply = j["reply"].get<std::string>();
  if (j.contains("segments")) s.segments = j["segments"].dump();
  s.language = j.value("language", s.language);
  s.pieces = j.value("pieces", false);
  if (j.contains("record")) s.record = j["record"].get<std::string>();
  s.record_times = j.value("record_times", false);
  return s;
}

std::optional<std::string> CommandLine::value(std::string_view option) const {
  auto it = values.find(std::string(option));
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool CommandLine::has_flag(std::string_view flag) const {
  return std::ranges::find(flags, flag) != flags.end();
}

Context::Context(CommandLine command_line, Scenario scenario)
    : command_line_(std::move(command_line)),
      scenario_(std::move(scenario)),
      started_(std::chrono::steady_clock::now()) {}

// The time counts from the construction of the Context, not from the first request; `never_ready`
// wins over any elapsed time.
bool Context::ready() const {
  return !scenario_.never_ready &&
         std::chrono::steady_clock::now() - started_ >= scenario_.ready_after;
}

void Context::delay_reply() const { std::this_thread::sleep_for(scenario_.reply_delay); }

// Form parts with a file name are recorded by name, type and size only, so large uploads do not
// fill the record. The raw body is left out when there are parts, as the fields already describe
// them.
void Context::record(const httplib::Request& request) const {
  if (!scenario_.record) return;
  json fields = json::object();
  for (const auto& [name, part] : request.files) {
    fields[name] = part.filename.empty() ? json(part.content)
                                         : json{{"filename", part.filename},
                                                {"content_type", part.content_type},
                                                {"bytes", part.content.size()}};
  }
  json line{{"path", request.path},
            {"authorization", request.get_header_value("Authorization")},
            {"body", request.files.empty() ? request.body : std::string()},
            {"fields", fields}};
  std::lock_guard lock(mu_);
  if (scenario_.record_times) {
    // Keyed by the request's address, which joins the three calls arrived(), record() and sent()
    // for one request. It works only while the same request object passes through all of them.
    waiting_[&request] = line.dump();
  } else {
    append_line(line.dump());
  }
}

// The caller must hold mu_, which keeps lines from different threads whole. The file is opened in
// append mode for each line and closed again, so a finished line can be read at once.
void Context::append_line(const std::string& line) const {
  std::ofstream(*scenario_.record, std::ios::app) << line << '\n';
}

void Context::arrived(const httplib::Request& request) const {
  if (!scenario_.record_times) return;
  // Taken before the lock, so time spent waiting for the mutex does not shift the recorded
  // arrival.
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  arrivals_[&request] = now;
}

void Context::sent(const httplib::Request& request) const {
  if (!scenario_.record_times) return;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  // Both entries are taken out before the check, even if only one is there. A health request has
  // an arrival but no line, and its entry would otherwise remain and match a later request at the
  // same address.
  auto line = waiting_.extract(&request);
  auto arrival = arrivals_.extract(&request);
  if (line.empty() || arrival.empty()) return;  // no work request, or no arrival seen
  json timed = json::parse(line.mapped());
  timed["start_ns"] = nanoseconds_of(arrival.mapped());
  timed["end_ns"] = nanoseconds_of(now);
  append_line(timed.dump());
}

void Context::log(std::string_view line) const {
  std::lock_guard lock(mu_);
  std::cout << line << std::endl;
}

namespace {

// Accepts only the flags and options the server names. An option that stands last has no value and
// is refused as invalid; one given twice keeps its last value.
std::optional<CommandLine> parse(const ServerSpec& wanted, int argc, char** argv) {
  CommandLine out;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (std::ranges::find(wanted.flags, arg) != wanted.flags.end()) {
      out.flags.emplace_back(arg);
    } else if (std::ranges::find(wanted.with_value, arg) != wanted.with_value.end() &&
               i + 1 < argc) {
      out.values[std::string(arg)] = argv[++i];
    } else {
      std::cerr << fmt::format("error: invalid argument: {}", arg) << std::endl;
      return std::nullopt;
    }
  }
  for (std::string_view needed : {"-m", "--host", "--port"}) {
    if (!out.value(needed)) {
      std::cerr << fmt::format("error: {} is required", needed) << std::endl;
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// Returns 0 for `--version` or a normal end, 2 for a bad command line, 1 when the port cannot be
// bound, and the scenario's own code when it asks for an early exit.
int run(const ServerSpec& wanted, const Routes& routes, int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << fmt::format("{} stand-in 1.0 (tests only)", wanted.name) << std::endl;
    return 0;
  }
  auto command_line = parse(wanted, argc, argv);
  if (!command_line) return 2;
  Scenario scenario = Scenario::from_model_file(*command_line->value("-m"));
  // This exit comes before any port is opened, so a client sees a process that printed its lines
  // and died while starting.
  if (scenario.exit_code) {
    for (int i = 1; i <= scenario.log_lines; ++i) std::cout << "line " << i << '\n';
    std::cout.flush();
    return *scenario.exit_code;
  }
  Context context(std::move(*command_line), std::move(scenario));
  const std::string host = *context.command_line().value("--host");
  const int port = std::stoi(*context.command_line().value("--port"));

  httplib::Server server;
  server.Get(std::string(wanted.health_path), [&](const httplib::Request&, httplib::Response& res) {
    if (context.ready()) {
      res.set_content(wanted.health_path == "/health" ? R"({"status":"ok"})"
                                                      : "<html><body>ready</body></html>",
                      wanted.health_path == "/health" ? "application/json" : "text/html");
      return;
    }
    res.status = 503;
    res.set_content(
        R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
        "application/json");
  });
  // Runs once the headers are read, before the body.
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response&) {
    context.arrived(req);
    // Unhandled lets the normal routing go on; this handler only notes the time.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  routes(server, context);
  // The library calls its logger once the reply's last byte went out.
  server.set_logger([&](const httplib::Request& req, const httplib::Response& res) {
    context.sent(req);
    context.log(fmt::format("request: {} {} {}", req.method, req.path, res.status));
  });
  if (!server.bind_to_port(host, port)) {
    std::cerr << fmt::format("error: could not bind {}:{}", host, port) << std::endl;
    return 1;
  }
  context.log(fmt::format("{} stand-in listening on {}:{}", wanted.name, host, port));
  server.listen_after_bind();
  return 0;
}

// Builds a small value from a JSON schema by recursion. The order of the checks matters: `const`
// and `enum` fix the value and win over the alternatives, which win over `type`.
json value_for_schema(const json& schema) {
  if (!schema.is_object()) return nullptr;
  if (schema.contains("const")) return schema["const"];
  if (schema.contains("enum") && !schema["enum"].empty()) return schema["enum"][0];
  for (const char* key : {"anyOf", "oneOf"}) {
    if (!schema.contains(key) || schema[key].empty()) continue;
    // Prefer an alternative that is not plain null, so replies carry content.
    for (const json& alt : schema[key]) {
      // An alternative without a `type` also counts as not null. For a null type followed by a
      // string type, the string is built.
      if (alt.value("type", json()) != "null") return value_for_schema(alt);
    }
    return nullptr;
  }
  json type = schema.value("type", json("object"));
  // Of several types the first is used, so `["string", "null"]` gives a string.
  if (type.is_array()) type = type.empty() ? json("null") : type[0];
  if (type == "object") {
    json out = json::object();
    if (schema.contains("properties")) {
      for (const auto& [name, sub] : schema["properties"].items())
        out[name] = value_for_schema(sub);
    }
    return out;
  }
  if (type == "array") {
    json out = json::array();
    std::size_t count = schema.value("minItems", std::size_t{1});
    // Without limits an array gets one element; `maxItems` 0 makes it empty and `minItems` 3 gives
    // three.
    count = std::min(count, schema.value("maxItems", count));
    for (std::size_t i = 0; i < count; ++i)
      out.push_back(value_for_schema(schema.value("items", json::object())));
    return out;
  }
  if (type == "string") {
    std::string text = "stand-in text";
    std::size_t min = schema.value("minLength", std::size_t{0});
    std::size_t max = schema.value("maxLength", text.size());
    if (text.size() < min) text.append(min - text.size(), 'x');
    if (text.size() > max) text.resize(max);
    return text;
  }
  if (type == "integer" || type == "number") {
    double low = schema.value("minimum", 0.0);
    if (schema.contains("exclusiveMinimum")) low = schema["exclusiveMinimum"].get<double>() + 1;
    double high = schema.value("maximum", low);
    // The inner max keeps the bounds in order, which clamp requires. The result is the value
    // nearest to 0: a minimum of 3 gives 3, and a range from -5 to 10 gives 0.
    double v = std::clamp(0.0, low, std::max(low, high));
    // Rounds up so that the integer does not fall below a fractional minimum: 1.2 becomes 2.
    if (type == "integer") return static_cast<std::int64_t>(std::ceil(v));
    return v;
  }
  if (type == "boolean") return false;
  return nullptr;
}

}  // namespace quillory::peers::standin
