// The local model client against a test manager that leases a loopback fake server.
#include "ai/local.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "peers/openai_fake.hpp"
#include "peers/silent_server.hpp"
#include "support/ai_fakes.hpp"
#include "support/temp_dir.hpp"
#include "support/threads.hpp"
#include "util/clock.hpp"

namespace quillory::ai {
namespace local_test {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::OpenAiFake;

// The three sentences are compared in full, so a change of wording in the client has to be made
// here too.
const std::string kNoWriting =
    "No local writing model is installed yet. Download one under AI Models, or switch to Cloud "
    "mode.";
const std::string kNoVision =
    "No local vision model is installed. Download one under AI Models, or switch to Cloud mode.";
const std::string kNoProjector =
    "The installed local model cannot read images (no vision projector). Install a vision model "
    "under AI Models.";

// Nothing in these tests creates the files. For a missing file the context falls back to 16384
// tokens and the server to one slot, which is where the expected arguments below get those two
// numbers.
const LocalModelFiles kWriter{"/models/writer.gguf", std::nullopt};
const LocalModelFiles kSeer{"/models/seer.gguf", "/models/mmproj-seer.gguf"};

// Stands in for the installed models. A test may change the fields between calls to play an
// install or a removal.
struct FakeModels final : LocalModels {
  std::optional<LocalModelFiles> writing, vision, loose;
  std::optional<LocalModelFiles> resolve_local_model(LocalModelRole role) override {
    // Answers strictly by role. Letting a vision model write when there is no writing model is up
    // to the client, and a test below relies on that.
    return role == LocalModelRole::writing ? writing : vision;
  }
  std::optional<LocalModelFiles> list_llm_models() override { return loose; }
};

// Leases the loopback fake as if it were the started language server.
struct FakeServers final : LocalServerManager {
  explicit FakeServers(std::string address) : address(std::move(address)) {}

  std::expected<ServerLease, std::string> start_server_sidecar(const ServerSpec& wanted,
                                                               const util::CancelToken&) override {
    // Calls may come from several threads at once, as in the test of the slots.
    std::lock_guard lock(mu);
    // Recorded before the failure check, so a start that fails is listed as well.
    specs.push_back(wanted);
    if (failure) return std::unexpected(*failure);
    // The lease shares the counter with this object. It reads 1 while a request streams and 0 once
    // the lease is released, so a test can see whether one was left behind.
    return ServerLease(address, "k-lease", busy);
  }

  const std::string address;
  std::shared_ptr<std::atomic<uint32_t>> busy = std::make_shared<std::atomic<uint32_t>>(0);
  // While set, each start fails with this text; it isn't cleared after use.
  std::optional<std::string> failure;
  std::mutex mu;  // guards specs
  std::vector<ServerSpec> specs;
};

ClientEnv test_env() {
  return {.make_http = [] {
    net::HttpLimits limits;
    limits.silence = 5s;
    return net::new_http_client(limits);
  }};
}

// The order of the members matters: the servers need the address of the fake, and the client needs
// both models and servers. The last argument reports 16 GiB of memory.
struct LocalFixture {
  OpenAiFake fake;
  std::shared_ptr<FakeModels> models = std::make_shared<FakeModels>();
  std::shared_ptr<FakeServers> servers = std::make_shared<FakeServers>(fake.server().base_url());
  LocalModelClient client{models, servers, test_env(), [] { return uint64_t{16} << 30; }};
};

ChatRequest text_request() {
  ChatRequest request;
  request.messages = {{Role::user, {TextPart{"hi"}}}};
  request.max_tokens = 70;
  return request;
}

// The image part is what makes the client ask for a vision model instead of a writing one.
ChatRequest picture_request() {
  ChatRequest request = text_request();
  request.messages[0].parts.push_back(ImagePart{"QUJD"});
  return request;
}

// Each refusal comes before a server is started or a request sent, as the two empty lists at the
// end show. With a loose model present, the picture request gets the sentence about the projector,
// not the one about a missing model.
TEST(LocalClient, MissingModelsGiveTheSentencesAndStartNothing) {
  LocalFixture f;
  EXPECT_EQ(f.client.complete(text_request(), {}, {}).error(), AiError::other(kNoWriting));
  EXPECT_EQ(f.client.complete(picture_request(), {}, {}).error(), AiError::other(kNoVision));
  f.models->loose = kWriter;  // a hand-placed model without a projector
  EXPECT_EQ(f.client.complete(picture_request(), {}, {}).error(), AiError::other(kNoProjector));
  EXPECT_TRUE(f.servers->specs.empty());
  EXPECT_TRUE(f.fake.chat_requests().empty());
}

TEST(LocalClient, SendsToTheLeaseWithItsKeyAndReleasesIt) {
  LocalFixture f;
  f.models->writing = kWriter;
  f.fake.reply_text({"lo", "cal"});
  ChatRequest request = text_request();
  // 0.25 is exact in binary, so the number in the body can be compared with == after widening from
  // float.
  request.temperature = 0.25f;
  request.schema =
      ChatSchema{"faq", std::make_shared<const json>(json::parse(R"({"type":"object"})"))};
  std::optional<uint32_t> busy_while_streaming;
  auto reply = f.client.complete(request,
                                 [&](std::string_view) {
                                   // Samples the counter at the first piece only. That proves the
                                   // lease is held while the reply is still streaming; the check
                                   // after the call proves it is given back.
                                   if (!busy_while_streaming)
                                     busy_while_streaming = f.servers->busy->load();
                                 },
                                 {});
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "local");
  EXPECT_EQ(busy_while_streaming, 1u);
  EXPECT_EQ(f.servers->busy->load(), 0u);

  ASSERT_EQ(f.servers->specs.size(), 1u);
  const ServerSpec& wanted = f.servers->specs[0];
  EXPECT_EQ(wanted.kind, ServerKind::llama_server);
  EXPECT_EQ(wanted.ready_path, "/health");
  EXPECT_EQ(wanted.key, ServerKey::fresh);
  // The size and slot count come from the fallback for a missing file.
  EXPECT_EQ(wanted.args, local_server_args(kWriter, 16384, 1));

  auto requests = f.fake.chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  // The key comes from the lease, not from a key store.
  EXPECT_EQ(requests[0].header("authorization"), "Bearer k-lease");
  json body = f.fake.chat_bodies().at(0);
  EXPECT_EQ(body["model"], "local");
  EXPECT_EQ(body["max_tokens"], 70);
  EXPECT_EQ(body["temperature"], 0.25);
  EXPECT_EQ(body["response_format"]["type"], "json_schema");
  EXPECT_FALSE(body.contains("reasoning_effort"));
  EXPECT_EQ(f.client.model(), "local");
  EXPECT_FALSE(f.client.is_cloud());
}

TEST(LocalClient, ArgumentsFollowTheResolvedFiles) {
  LocalFixture f;
  f.models->vision = kSeer;  // only a vision model: it also writes
  // One reply for each of the three calls below.
  for (int i = 0; i < 3; ++i) f.fake.reply_text({"ok"});
  // With no writing model the text request is served by the vision model. The files are looked up
  // again for each call, so the writing model set next is used by the last request without
  // building a new client.
  ASSERT_TRUE(f.client.complete(text_request(), {}, {}));
  f.models->writing = kWriter;
  ASSERT_TRUE(f.client.complete(picture_request(), {}, {}));
  ASSERT_TRUE(f.client.complete(text_request(), {}, {}));
  ASSERT_EQ(f.servers->specs.size(), 3u);
  EXPECT_EQ(f.servers->specs[0].args, local_server_args(kSeer, 16384, 1));
  EXPECT_EQ(f.servers->specs[1].args, local_server_args(kSeer, 16384, 1));
  EXPECT_EQ(f.servers->specs[2].args, local_server_args(kWriter, 16384, 1));
}

// Walks through three ways a call can fail, with one client. After each the counter must be back
// at 0, or the server would look busy for ever.
TEST(LocalClient, LeaseIsReleasedAfterFailureCancelAndManagerErrors) {
  LocalFixture f;
  f.models->writing = kWriter;
  f.fake.reply_error(500, "model crashed", "server_error");
  EXPECT_EQ(f.client.complete(text_request(), {}, {}).error(),
            AiError::provider("HTTP 500: model crashed").from_local());
  EXPECT_EQ(f.servers->busy->load(), 0u);

  peers::Reply stalled = OpenAiFake::stream({OpenAiFake::content_event("a")});
  // The stream sends its first event and then stalls, so it is the cancel that ends the call. The
  // callback sets the flag once that first piece arrives, so the request is certainly under way by
  // then.
  stalled.stall_after = 1;
  f.fake.reply(stalled);
  std::atomic<bool> stop{false};
  auto cancelled = f.client.complete(
      text_request(), [&](std::string_view) { stop = true; }, util::CancelToken::from(stop));
  // A cancelled call is marked as local as well, like the other failures of this client.
  EXPECT_EQ(cancelled.error(), AiError::other("cancelled").from_local());
  EXPECT_EQ(f.servers->busy->load(), 0u);

  // The manager's sentence is passed on unchanged as a provider error.
  f.servers->failure = "llama-server did not become ready within 180 seconds.";
  EXPECT_EQ(
      f.client.complete(text_request(), {}, {}).error(),
      AiError::provider("llama-server did not become ready within 180 seconds.").from_local());
  EXPECT_EQ(f.servers->busy->load(), 0u);
}

// A local model may think longer before its first byte than any provider
// is allowed to stay silent: while its server answers its health checks the
// exchange waits (here 1 s of silence against a 300 ms limit for providers),
// and each check tells how long it has worked.
TEST(LocalClient, ASlowLocalModelIsWaitedForAndItsWaitIsTold) {
  OpenAiFake fake;
  auto models = std::make_shared<FakeModels>();
  models->writing = kWriter;
  auto servers = std::make_shared<FakeServers>(fake.server().base_url());
  // If the client kept this 300 ms limit for the local server, the reply held back for 1 s would
  // fail. The limits given to the client itself have to take its place.
  const ClientEnv cloud_limits{
      .make_http = [] { return net::new_http_client({.silence = 300ms}); }};
  // With a check every 250 ms, several fall within the 1 s wait, and the 20 s limit on silence is
  // far from reached.
  LocalModelClient client{models, servers, cloud_limits, [] { return uint64_t{16} << 30; },
                          LocalCallLimits{.silence = 20s, .check_every = 250ms}};
  // The first event is a comment of the event stream. It carries no data and so adds nothing to
  // the text.
  peers::Reply slow =
      peers::Reply::stream({": thinking\n\n", OpenAiFake::content_event("took its time"),
                            OpenAiFake::finish_event("stop"), OpenAiFake::done_event()},
                           "text/event-stream", 1s);
  fake.reply(slow);
  std::mutex mu;
  std::vector<std::string> notices;
  // The lock lets the notices come from a thread other than the one that reads them below.
  auto reply = client.complete(text_request(), {}, {}, [&](const std::string& notice) {
    std::lock_guard lock(mu);
    notices.push_back(notice);
  });
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "took its time");
  std::lock_guard lock(mu);
  ASSERT_FALSE(notices.empty());
  // The first check falls after about 250 ms, which in whole seconds is 0.
  EXPECT_EQ(notices[0], "The local AI model is still working on this request (0 s so far).");
}

// The long wait holds only while the server is healthy: one that stops
// answering its health checks ends the exchange at once, and no sentence of
// the local model speaks of the internet.
TEST(LocalClient, AServerThatStopsAnsweringEndsTheWaitWithItsOwnSentence) {
  peers::SilentServer hung;
  int closed_port = 0;
  {
    // Takes a free port and gives it up at the end of the block. With nothing listening there, a
    // connection is refused at once, unlike one to the hung server.
    peers::PeerServer gone;
    closed_port = gone.port();
  }
  struct Case {
    std::string address;
    AiError::Kind kind;
    std::string sentence;
  };
  for (const Case& c : std::vector<Case>{
           {hung.base_url(), AiError::Kind::stalled, "The local AI model stopped answering."},
           {"http://127.0.0.1:" + std::to_string(closed_port), AiError::Kind::unreachable,
            "Couldn't reach the local AI model on this computer."}}) {
    SCOPED_TRACE(c.address);
    auto models = std::make_shared<FakeModels>();
    models->writing = kWriter;
    // Small limits keep the hung case short: a check is due every 100 ms, has 200 ms to be
    // answered, and two failures are enough to give up.
    LocalModelClient client{
        models,
        std::make_shared<FakeServers>(c.address),
        {},
        [] { return uint64_t{16} << 30; },
        LocalCallLimits{.check_every = 100ms, .health_request = 200ms, .unhealthy_after = 2}};
    auto reply = client.complete(text_request(), {}, {});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), c.kind);
    // The mark that the error came from the local model goes with the kind: the same kinds must
    // give sentences about this computer here.
    EXPECT_TRUE(reply.error().local());
    EXPECT_EQ(ai_error_user_message(reply.error()), c.sentence);
  }
}

TEST(LocalClient, ListsTheResolvedModelFileName) {
  LocalFixture f;
  // Without a model the list is empty and not an error. Once there is one, the file name is given
  // without its folder.
  EXPECT_EQ(f.client.list_models(), std::vector<std::string>{});
  f.models->loose = kWriter;
  EXPECT_EQ(f.client.list_models(), std::vector<std::string>{"writer.gguf"});
}

// With memory for four slots the server is started with four, and the
// router's runner never has more of its requests in flight.
TEST(LocalClient, TheServerIsNeverSentMoreRequestsThanItsSlots) {
  testing::TempDir dir;
  const std::filesystem::path model = dir / "writer.gguf";
  testing::write_file(model, "");
  // The size decides the slots. Three quarters of 16 GiB less the file leave 11 GiB, and a slot
  // with 16384 tokens takes 1 × 16384 / 32768 = 0.5 GiB. That would allow 22, but four is the
  // upper limit.
  std::filesystem::resize_file(model, uint64_t{1} << 30);  // sparse: nothing is written
  OpenAiFake fake;
  auto models = std::make_shared<FakeModels>();
  models->writing = LocalModelFiles{model, std::nullopt};
  auto servers = std::make_shared<FakeServers>(fake.server().base_url());
  auto client = std::make_shared<LocalModelClient>(models, servers, test_env(),
                                                   [] { return uint64_t{16} << 30; });
  ASSERT_EQ(client->most_at_once(), 4u);
  util::FakeClock clock;
  AiRouter router(RouterDeps{.settings = std::make_shared<testing::StoredSettings>(),
                             .keys = std::make_shared<testing::NoKeys>(),
                             .local = client,
                             .usage = std::make_shared<UsageTable>(),
                             .client_env = {}},
                  clock);

  // Shared by the seven replies, so that one call releases them together.
  auto gate = std::make_shared<peers::StallGate>();
  // Seven is three more than the slots, so some calls have to wait their turn.
  for (int i = 0; i < 7; ++i) {
    peers::Reply held =
        OpenAiFake::stream({OpenAiFake::content_event("{}"), OpenAiFake::finish_event("stop"),
                            OpenAiFake::done_event()});
    // Stalls before the first event, so each request that arrives stays in flight until the gate
    // opens.
    held.stall_after = 0;
    held.gate = gate;
    fake.reply(std::move(held));
  }
  std::atomic<int> answered{0};
  {
    // Leaving the block joins the threads, so the counts after it are final. The gate has to open
    // before that, or the held calls could not finish.
    std::vector<std::jthread> calls;
    for (int i = 0; i < 7; ++i) {
      calls.emplace_back([&] {
        auto reply = router.router_complete({}, records::AiMode::local, RouteStep::write,
                                            text_request(), [](std::string_view) {}, {});
        if (reply) ++answered;
      });
    }
    // Four requests must arrive first; only then does it mean something that no fifth one follows.
    ASSERT_TRUE(fake.server().wait_for_requests(4, testing::kWaitLimit));
    // A fifth request would come from a thread still running toward it.
    EXPECT_TRUE(testing::process_quiet());
    EXPECT_EQ(fake.chat_requests().size(), 4u);
    // Lets the four held replies finish. The other three calls then get their turn and find the
    // gate already open.
    gate->open();
  }
  EXPECT_EQ(answered.load(), 7);
  EXPECT_EQ(fake.chat_requests().size(), 7u);
  for (const ServerSpec& server : servers->specs) {
    // The value follows its flag in the list. The server must be started with the same four slots
    // that the router keeps to, or requests would queue inside it or slots stand idle.
    auto np = std::ranges::find(server.args, "-np");
    ASSERT_NE(np, server.args.end());
    EXPECT_EQ(*(np + 1), "4");
  }
}

}  // namespace local_test
}  // namespace quillory::ai
