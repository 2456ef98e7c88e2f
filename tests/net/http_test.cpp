// The HTTP layer and the classification against loopback servers.
#include "net/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ai/ai_error.hpp"
#include "ai/classify.hpp"
#include "peers/peer_server.hpp"
#include "peers/silent_server.hpp"
#include "support/eventually.hpp"

namespace quillory::net {
namespace {

using namespace std::chrono_literals;
using ai::AiError;
using ai::classify_http_error;
using ai::unreachable_error;
using peers::PeerServer;
using peers::Reply;

// Shortens just the silence limit, so tests that wait for it end in under a second; the other
// limits keep their defaults.
HttpLimits fast_limits() {
  HttpLimits limits;
  limits.silence = 400ms;
  return limits;
}

TEST(Http, PostsAndStreamsPiecesInOrder) {
  PeerServer server;
  // The 30 ms pause between pieces gives the client a chance to deliver them separately.
  server.enqueue(
      Reply::stream({"data: a\n\n", "data: b\n\n", "data: c\n\n"}, "text/event-stream", 30ms));
  auto client = new_http_client(fast_limits());
  std::vector<std::string> pieces;
  int head_status = 0;
  HttpRequest req{
      .method = "POST",
      .url = server.base_url() + "/v1/chat?x=1",
      .headers = {{"Authorization", "Bearer sk-test"}, {"Content-Type", "application/json"}},
      .body = R"({"a":1})"};
  auto res = client->send(req, {},
                          {.on_head =
                               [&](const HttpResponse& r) {
                                 head_status = r.status;
                                 return true;
                               },
                           .on_chunk =
                               [&](std::string_view p) {
                                 pieces.emplace_back(p);
                                 return true;
                               }});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(head_status, 200);
  // Piece boundaries are not part of the contract, so the text is compared after joining.
  std::string joined;
  for (auto& p : pieces) joined += p;
  EXPECT_EQ(joined, "data: a\n\ndata: b\n\ndata: c\n\n");
  EXPECT_GE(pieces.size(), 2u);  // paced pieces arrive separately
  auto recorded = server.requests();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].method, "POST");
  // The server records the path without its query, which is checked on its own below. The header
  // is looked up in lower case to show that its name matches regardless of case.
  EXPECT_EQ(recorded[0].path, "/v1/chat");
  EXPECT_EQ(recorded[0].query_value("x"), "1");
  EXPECT_EQ(recorded[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(recorded[0].body, R"({"a":1})");
}

// A reply with an error status still counts as a successful send. The result holds the response,
// and classify_http_error turns it into the error shown to the user.
TEST(Http, ErrorRepliesAreResponsesAndClassify) {
  PeerServer server;
  struct Case {
    Reply reply;
    AiError error;
  };
  // Status alone does not decide: a 429 that names insufficient_quota becomes an auth error, since
  // waiting would not help, while the 429 replies added below become rate limits. The 302 must
  // come back as it is instead of leading to its Location.
  std::vector<Case> cases = {
      {Reply::json(429, R"({"error":{"message":"quota","type":"insufficient_quota"}})"),
       AiError::auth("quota")},
      {Reply::text(503, "try later"), AiError::provider("HTTP 503: try later")},
      {Reply::text(404, "missing"), AiError::rejected("missing")},
      {Reply::text(400, "bad"), AiError::rejected("bad")},
      {Reply{.status = 302,
             .headers = {{"Location", "http://127.0.0.1:1/elsewhere"}},
             .body = "moved"},
       AiError::rejected("moved")},
  };
  // Surrounding spaces and a plus sign are accepted. std::stoi reads these values the same way, so
  // " 7 " expects 7 seconds.
  for (const auto& value : {"30", " 7 ", "+5"}) {
    cases.push_back({Reply{.status = 429, .headers = {{"Retry-After", value}}, .body = "slow"},
                     AiError::rate_limited(std::chrono::seconds(std::stoi(value)))});
  }
  // None of these is a usable count of seconds: negative, fractional, a date, and 2 to the power
  // of 64, one more than an unsigned 64-bit integer holds. The reply is still a rate limit, but
  // without a waiting time.
  for (const auto& value : {"-1", "1.5", "Wed, 21 Oct 2015 07:28:00 GMT", "18446744073709551616"}) {
    cases.push_back({Reply{.status = 429, .headers = {{"Retry-After", value}}, .body = "slow"},
                     AiError::rate_limited(std::nullopt)});
  }
  auto client = new_http_client(fast_limits());
  for (const auto& c : cases) {
    server.enqueue(c.reply);
    auto res = client->send({.url = server.base_url() + "/x"}, {});
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_FALSE(res->success());
    EXPECT_EQ(classify_http_error(*res, {}), c.error) << c.reply.status;
  }
  EXPECT_EQ(server.requests().size(), cases.size());  // no redirect was followed
}

TEST(Http, ClosedPortIsUnreachableWithoutTheAddress) {
  int port = 0;
  {
    // The server lives only in this block. Once it is destroyed its port has no listener, so the
    // connection below is refused.
    PeerServer gone;
    port = gone.port();
  }
  auto client = new_http_client(fast_limits());
  auto res = client->send(
      {.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/models?key=sk-secret-in-query"},
      {});
  ASSERT_FALSE(res);
  auto err = unreachable_error(res.error());
  EXPECT_EQ(err.kind(), AiError::Kind::unreachable);
  // Transport errors often quote the target, and this query carries a key. The text for the user
  // must therefore contain neither host, port nor key.
  EXPECT_EQ(err.text().find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(err.text().find(std::to_string(port)), std::string::npos);
  EXPECT_EQ(err.text().find("sk-secret"), std::string::npos);
}

TEST(Http, StallAfterHeadersEndsAfterTheSilenceLimit) {
  PeerServer server;
  Reply stalled = Reply::stream({"data: first\n\n", "data: never\n\n"}, "text/event-stream");
  // One piece is sent, then the connection stays open without data, so the client's silence limit
  // has to end the request.
  stalled.stall_after = 1;
  server.enqueue(stalled);
  auto client = new_http_client(fast_limits());
  std::string got;
  auto started = std::chrono::steady_clock::now();
  auto res =
      client->send({.url = server.base_url() + "/s"}, {}, {.on_chunk = [&](std::string_view p) {
                     got += p;
                     return true;
                   }});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::silent);
  // Set because the headers had arrived, which separates this case from a server that accepts the
  // connection and says nothing.
  EXPECT_TRUE(res.error().after_head);
  // The provider was reached and stopped answering: no connection problem.
  EXPECT_EQ(unreachable_error(res.error()),
            AiError::stalled("no reply data arrived within the time limit"));
  // Data received before the stall has already reached the callback, even though the request as a
  // whole fails.
  EXPECT_EQ(got, "data: first\n\n");
  // A generous bound for slow machines, yet far below the default silence limit of 120 s, so it
  // proves that the 400 ms limit was applied.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A peer that stalls right after its headers, or that takes the connection
// and never sends a byte, has stopped answering too.
TEST(Http, SilenceBeforeAnyBodyIsAStall) {
  PeerServer server;
  Reply headers_only = Reply::stream({"data: never\n\n"}, "text/event-stream");
  // Zero pieces go out after the headers, so after_head is true here and false for the silent
  // server, which sends no headers. Both are classified as stalled.
  headers_only.stall_after = 0;
  server.enqueue(headers_only);
  peers::SilentServer silent;
  struct Case {
    std::string url;
    bool after_head;
  };
  for (const Case& c :
       std::vector<Case>{{server.base_url() + "/s", true}, {silent.base_url() + "/s", false}}) {
    SCOPED_TRACE(c.url);
    auto res = new_http_client(fast_limits())->send({.url = c.url}, {});
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().kind, HttpError::Kind::silent);
    EXPECT_EQ(res.error().after_head, c.after_head);
    EXPECT_EQ(unreachable_error(res.error()).kind(), AiError::Kind::stalled);
  }
}

TEST(Http, TotalLimitEndsAReplyThatKeepsTrickling) {
  PeerServer server;
  // 20 s of pieces, never silent for long: only the total limit ends it
  // within ten times that limit.
  std::vector<std::string> pieces(200, "x");
  server.enqueue(Reply::stream(pieces, "text/plain", 100ms));
  HttpLimits limits;
  // Pieces arrive every 100 ms, so the silence limit, left at its default, does not come into
  // play.
  limits.total = 1s;
  auto started = std::chrono::steady_clock::now();
  auto res = new_http_client(limits)->send({.url = server.base_url() + "/slow"}, {});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::deadline);
  EXPECT_EQ(res.error().message, "the request did not finish within the time limit");
  EXPECT_EQ(unreachable_error(res.error()).kind(), AiError::Kind::too_slow);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  // The same limits let a short reply through: two pieces 50 ms apart finish well within 1 s. With
  // no chunk callback the pieces are collected in the body.
  server.enqueue(Reply::stream({"a", "b"}, "text/plain", 50ms));
  auto quick = new_http_client(limits)->send({.url = server.base_url() + "/quick"}, {});
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, "ab");
}

TEST(Http, CancelEndsAStreamPromptly) {
  PeerServer server;
  Reply stalled = Reply::stream({"data: first\n\n", "data: never\n\n"}, "text/event-stream");
  stalled.stall_after = 1;
  server.enqueue(stalled);
  HttpLimits limits;  // the real 120 s silence limit
  auto client = new_http_client(limits);
  std::atomic<bool> stop{false};
  std::atomic<bool> streaming{false};
  // Written by the cancelling thread and read by the test thread, hence atomic.
  std::atomic<std::chrono::steady_clock::time_point> asked{};
  // The cancel comes once the first piece is in, while the stream stalls.
  std::jthread canceller([&] {
    quillory::testing::eventually([&] { return streaming.load(); });
    // The time is stored before the stop flag is set. A client that has seen the flag can then
    // rely on a real start time, and the difference below is not measured from the clock's epoch.
    asked = std::chrono::steady_clock::now();
    stop = true;
  });
  auto res = client->send({.url = server.base_url() + "/s"}, util::CancelToken::from(stop),
                          {.on_chunk = [&](std::string_view) {
                            // Releases the cancelling thread, so the cancel hits a stream that is
                            // already delivering data and not one still connecting.
                            streaming = true;
                            return true;
                          }});
  auto ended = std::chrono::steady_clock::now();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::cancelled);
  // Ten times the 300 ms a user would call prompt; the silence limit is 120 s.
  EXPECT_LT(ended - asked.load(), 3s);
}

TEST(Http, CutBodyIsATransferError) {
  PeerServer server;
  Reply cut = Reply::stream({"data: one\n\n", "data: two\n\n"}, "text/event-stream");
  // The connection closes after the first of two pieces, before the body is complete. What was
  // received must not pass for a whole reply.
  cut.cut_after = 1;
  server.enqueue(cut);
  auto client = new_http_client(fast_limits());
  auto res = client->send({.url = server.base_url() + "/c"}, {},
                          {.on_chunk = [](std::string_view) { return true; }});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().kind, HttpError::Kind::transfer);
  EXPECT_TRUE(res.error().after_head);
  // The server had answered before the break, so the user is told of a stall and not of an
  // unreachable provider.
  EXPECT_EQ(unreachable_error(res.error()).kind(), AiError::Kind::stalled);
}

TEST(Http, CollectedBodiesAreBounded) {
  PeerServer server;
  // Replies are queued in the order of the two sends below: first the success, then the error.
  server.enqueue(Reply::text(200, std::string(5000, 'x')));
  server.enqueue(Reply::text(500, std::string(5000, 'y')));
  HttpLimits limits = fast_limits();
  // The two limits act differently. A successful body of 5'000 bytes exceeds 1'000 and fails the
  // request, because a shortened result would be misleading. An error body is cut to its first 100
  // bytes and the response is still returned, so its status can be classified.
  limits.max_body = 1000;
  limits.max_error_body = 100;
  auto client = new_http_client(limits);
  auto big = client->send({.url = server.base_url() + "/big"}, {});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, HttpError::Kind::too_large);
  auto error_body = client->send({.url = server.base_url() + "/err"}, {});
  ASSERT_TRUE(error_body);
  EXPECT_EQ(error_body->body, std::string(100, 'y'));
}

}  // namespace
}  // namespace quillory::net
