// The scripted-model-server program as a child process: its start line, its
// answers to the real client, its record, its stop and its refusals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/openai.hpp"
#include "peers/scripted_model.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace quillory::peers {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::ChildProcess;
using platform::Stream;

// Runs the server program as a child process and checks it from outside. start() launches it and
// read_output() gathers both of its streams here until a condition holds or time runs out. The
// first test waits for the start line, connects a client to the address in it, sends two requests,
// stops the child and then reads its record; the second checks that bad arguments and scripts end
// it with status 2.
struct Output {
  std::string out;
  std::string err;
};

// Reads the child's output until `done` holds or 10 s pass.
Output read_output(ChildProcess& child, const std::function<bool(const Output&)>& done) {
  Output output;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The last function tells the pump whether to go on, so output is returned as it stands when the
  // deadline passes, and callers must check that it holds what they waited for.
  platform::pump_output(
      child, 20ms,
      [&](Stream stream, std::string_view data) {
        (stream == Stream::out ? output.out : output.err).append(data);
      },
      [&] { return !done(output) && std::chrono::steady_clock::now() < deadline; });
  return output;
}

ChildProcess start(const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(SCRIPTED_MODEL_SERVER, args);
  EXPECT_TRUE(child.has_value());
  return std::move(*child);
}

// The name selects the echo's rule, which returns the text after "Phrase: ". The schema is an
// empty object, so the echoed reply must come from the rule and not from the schema.
ai::ChatRequest keyword_request() {
  ai::ChatRequest request;
  request.messages = {{ai::Role::user, {ai::TextPart{"Translate.\n\nPhrase: note app"}}}};
  request.schema = ai::ChatSchema{"keyword", std::make_shared<const json>(json::object())};
  request.max_tokens = 60;
  return request;
}

TEST(ScriptedModelProgram, ServesItsScriptRecordsAndEndsOnSigterm) {
  testing::TempDir dir;
  const std::filesystem::path script = dir.path() / "script.json";
  const std::filesystem::path record = dir.path() / "record.jsonl";
  // The stream is a temporary, closed at the end of this statement, so the script is completely
  // written before the child reads it. It holds a single step for keyword.
  std::ofstream(script)
      << R"({"steps": {"keyword": [{"content": "{\"keyword\":\"Notiz-App\"}"}]}})";
  ChildProcess child =
      start({"--script", script.string(), "--record", record.string(), "--key", "sk-test-7"});

  // The child prints its line once it is listening, so waiting for the line break also means the
  // client can connect.
  const Output started = read_output(child, [](const Output& o) { return o.out.contains('\n'); });
  const json line = json::parse(started.out, nullptr, false);
  ASSERT_TRUE(line.is_object()) << started.out << started.err;
  const int port = line.at("port").get<int>();
  EXPECT_EQ(line.at("base_url"), "http://127.0.0.1:" + std::to_string(port) + "/v1");

  ai::OpenAiClient client({.id = "scripted",
                           .base_url = line.at("base_url").get<std::string>(),
                           .api_key = "sk-test-7",
                           .model = "scripted",
                           .is_cloud = false});
  // The order matters: the first request uses up the only scripted step, so the second gets the
  // echo.
  auto scripted = client.complete(keyword_request(), {}, {});
  auto echoed = client.complete(keyword_request(), {}, {});
  ASSERT_TRUE(scripted.has_value() && echoed.has_value());
  EXPECT_EQ(scripted->text, R"({"keyword":"Notiz-App"})");
  EXPECT_EQ(echoed->text, R"({"keyword":"note app"})");

  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.wait(), (platform::ExitStatus{0, std::nullopt}));
  // Read after the child has ended, when nothing more can be appended.
  const std::vector<ScriptedRequest> recorded = read_record(record);
  ASSERT_EQ(recorded.size(), 2u);
  for (const ScriptedRequest& r : recorded) {
    EXPECT_EQ(r.name, "keyword");
    EXPECT_EQ(r.prompt(), "Translate.\n\nPhrase: note app");
    EXPECT_EQ(r.max_tokens, 60u);
  }
  // The raw text is searched, so the key would be found in any field, also one that read_record
  // does not return.
  std::ifstream in(record);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(text.contains("sk-test-7"));
}

TEST(ScriptedModelProgram, ABrokenScriptOrCommandLineExitsWithStatusTwo) {
  testing::TempDir dir;
  const std::filesystem::path script = dir.path() / "script.json";
  std::ofstream(script) << R"({"mode": "loud"})";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The column counts from 1: in the script, the closing quote of "loud" is character 15. --port
  // is given a value because a missing value is reported before an unknown name is.
  const Case cases[] = {
      {{"--script", script.string()},
       "error: bad script: unknown variant `loud`, expected `echo` or `strict` at line 1 column "
       "15"},
      {{"--script", (dir.path() / "missing.json").string()}, "error: cannot read the script"},
      {{"--port", "8080"}, "error: invalid argument: --port"},
      {{"--key"}, "error: --key needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ChildProcess child = start(c.args);
    // The condition never holds, so a first piece of output cannot end the reading early.
    const Output output = read_output(child, [](const Output&) { return false; });
    EXPECT_EQ(child.wait(), (platform::ExitStatus{2, std::nullopt}));
    EXPECT_TRUE(output.err.starts_with(c.says)) << output.err;
    EXPECT_EQ(output.out, "");
  }
}

}  // namespace
}  // namespace quillory::peers
