// The local model client end to end: installed models from the data folder,
// the local-server manager, and the llama-server stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ai/local.hpp"
#include "models/catalog.hpp"
#include "models/files.hpp"
#include "models/installed.hpp"
#include "platform/instance_lock.hpp"
#include "sidecar/server.hpp"
#include "sidecar/standins.hpp"
#include "support/temp_dir.hpp"

namespace quillory::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using quillory::testing::TempDir;

// A request whose reply must be a JSON object with exactly a non-empty title and an integer of at
// least 2 under words. The test below checks the reply against these same limits.
ai::ChatRequest request_with_schema() {
  ai::ChatRequest request;
  request.messages = {{ai::Role::user, {ai::TextPart{"Write a title."}}}};
  request.max_tokens = 100;
  request.schema = ai::ChatSchema{"title", std::make_shared<const json>(json::parse(R"({
        "type": "object", "additionalProperties": false, "required": ["title", "words"],
        "properties": {"title": {"type": "string", "minLength": 1},
                       "words": {"type": "integer", "minimum": 2}}})"))};
  return request;
}

class LocalClientTest : public ::testing::Test {
 protected:
  // The order of the members matters: servers_ is built from the four above it and client_ from
  // servers_, and destruction runs in reverse, so the client and the servers go before the lock
  // and the folder.
  TempDir dir_;
  platform::InstanceLock lock_ = platform::InstanceLock::acquire(dir_.path()).value();
  testing::StandinPrograms programs_;
  testing::StepClock clock_;
  std::shared_ptr<LocalServers> servers_ =
      std::make_shared<LocalServers>(dir_.path(), lock_, programs_, clock_);
  // The callback returns 16 GiB, 17,179,869,184 bytes. Widening to 64 bits before the shift is
  // needed because the value does not fit a 32-bit int.
  ai::LocalModelClient client_{std::make_shared<models::InstalledModels>(dir_.path()), servers_,
                               ai::ClientEnv{}, [] { return std::uint64_t{16} << 30; }};
};

TEST_F(LocalClientTest, RepliesThroughTheStartedServerAndReleasesTheLease) {
  ai::ChatRequest pictures;
  pictures.messages = {{ai::Role::user, {ai::TextPart{"What is this?"}, ai::ImagePart{"QUJD"}}}};
  // With no model installed, a request with a picture must fail with advice to the user, and
  // without starting a server process.
  auto none = client_.complete(pictures, {}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "No local vision model is installed. Download one under AI Models, or switch to "
            "Cloud mode.");
  EXPECT_TRUE(testing::children().empty());

  // The model arrives after client_ was built, so the client has to notice it without being
  // rebuilt.
  testing::install_model(dir_.path(), "qwen2.5-3b-instruct");
  std::string streamed;
  auto reply = client_.complete(request_with_schema(),
                                [&](std::string_view piece) { streamed += piece; }, {});
  ASSERT_TRUE(reply) << reply.error().text();
  json value = json::parse(reply->text);
  EXPECT_FALSE(value.at("title").get<std::string>().empty());
  EXPECT_GE(value.at("words").get<int>(), 2);
  // The streamed pieces, joined in order, must give exactly the final text.
  EXPECT_EQ(streamed, reply->text);
  // The server outlives the exchange, ready for another request.
  EXPECT_EQ(testing::children().size(), 1u);

  // The exchange released its lease: the server goes once it is idle.
  clock_.advance(600s);
  // A lease still held would keep the server running here however long it had been idle.
  servers_->stop_idle_servers(600s);
  EXPECT_TRUE(testing::children().empty());
}

}  // namespace
}  // namespace quillory::sidecar
