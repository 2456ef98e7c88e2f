/*
 * Runs a PeerServer on the loopback address and drives it with real libcurl transfers, checking
 * both what the client receives and what the server recorded. Each test scripts its replies first,
 * then calls fetch, which blocks until the transfer ends and returns the curl code, status,
 * headers and body together. A stall or a cut body therefore shows up as a curl code beside
 * whatever had already arrived. Recorded requests and exchanges are read only after a fetch has
 * returned.
 */
#include "peers/peer_server.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/eventually.hpp"

namespace quillory::peers {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Fetch {
  std::string method = "GET";
  std::vector<std::string> headers;  // "Name: value" lines
  std::string body;
  bool low_speed_limit = false;  // end the transfer after 1 s below 1 byte/s
  // Runs inside curl_easy_perform, on the caller's thread, and gets the whole body received so
  // far, not just the newest piece.
  std::function<void(const std::string& body_so_far)> on_data;
};

// A status of 200 can stand beside a failed code, because the headers may arrive before the
// transfer breaks.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;  // the raw response header block
  std::string body;
};

// The overloads let one deleter serve both the handle and the header list, each freed by its own
// libcurl call.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl takes any return value other than the byte count it passed as a write error and ends the
// transfer. The data has no terminating zero, so the length must go to append.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  // The cast from void* is unchecked: this type has to stay the same as that of `context` in
  // fetch.
  auto& [fetched, how] = *static_cast<std::pair<Fetched*, const Fetch*>*>(user);
  fetched->body.append(data, size * count);
  if (how->on_data) how->on_data(fetched->body);
  return size * count;
}

// libcurl calls this for each header line with its line break, so tests can search for a whole
// line ending in "\r\n".
size_t on_header(char* data, size_t size, size_t count, void* user) {
  static_cast<Fetched*>(user)->headers.append(data, size * count);
  return size * count;
}

// One blocking libcurl transfer, the way the product's client makes them.
Fetched fetch(const std::string& url, const Fetch& how = {}) {
  Fetched fetched;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  std::unique_ptr<curl_slist, CurlDeleter> headers;
  for (const auto& line : how.headers) {
    // The append returns the list's head, which is usually the pointer passed in. Without the
    // release, reset would free the very list it is about to hold.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  auto context = std::pair{&fetched, &how};
  auto* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // never through a proxy from the environment
  // This replaces only the method word; a body is sent only when the POST fields below are set.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, how.method.c_str());
  if (!how.body.empty()) {
    // libcurl keeps the pointer instead of copying the body, which works because `how` outlives
    // the blocking transfer. The explicit size keeps a zero byte from cutting the body short.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, how.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(how.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &context);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &fetched);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 3000L);  // a fault fails the test instead of hanging it
  // One second of silence ends the transfer well before the 3 s timeout. libcurl needs both
  // values, as a zero in either turns the check off.
  if (how.low_speed_limit) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 1L);
  }
  fetched.code = curl_easy_perform(c);
  // Stays 0 when no response arrived at all.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &fetched.status);
  return fetched;
}

TEST(PeerServer, StreamsChunksInOrderAndRecordsTheRequest) {
  PeerServer server;
  ASSERT_TRUE(server.base_url().starts_with("http://127.0.0.1:"));
  auto reply = Reply::stream({"data: one\n\n", "data: two\n\n", "data: three\n\n"},
                             "text/event-stream", 40ms);
  // The last chunk waits until the client holds the first two, which shows
  // they were delivered as they were written.
  reply.stall_after = 2;
  // Shared, so that the callback below opens the same gate the queued reply waits on.
  reply.gate = std::make_shared<StallGate>();
  server.enqueue(reply);

  Fetch post{.method = "POST",
             .headers = {"X-Api-Key: k-123", "Content-Type: application/json"},
             .body = R"({"model":"m"})"};
  // Were the pieces held back until the reply was complete, this text would never be seen alone,
  // the gate would stay shut and the 3 s timeout would fail the test.
  post.on_data = [&](const std::string& so_far) {
    if (so_far == "data: one\n\ndata: two\n\n") reply.gate->open();
  };
  const auto started = Clock::now();
  const auto got = fetch(server.base_url() + "/v1/chat?model=m%201&stream=true&q=a+b", post);

  ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "data: one\n\ndata: two\n\ndata: three\n\n");
  EXPECT_NE(got.headers.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(got.headers.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_GE(Clock::now() - started, 80ms);  // two pauses of 40 ms

  ASSERT_TRUE(server.wait_for_requests(1, 0ms));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& seen = requests[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/v1/chat");
  // The raw query stays as sent, while the parsed one turns "m%201" into "m 1" and "a+b" into "a
  // b".
  EXPECT_EQ(seen.raw_query, "model=m%201&stream=true&q=a+b");
  EXPECT_EQ(seen.query, (Headers{{"model", "m 1"}, {"stream", "true"}, {"q", "a b"}}));
  EXPECT_EQ(seen.header("x-api-key"), "k-123");
  EXPECT_EQ(seen.body, R"({"model":"m"})");

  // The exchange's times lie within the client's and span the paced pieces.
  ASSERT_TRUE(quillory::testing::eventually([&] { return !server.exchanges().empty(); }));
  const auto exchanges = server.exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].method, "POST");
  EXPECT_EQ(exchanges[0].path, "/v1/chat");
  EXPECT_GE(exchanges[0].arrived, started);
  EXPECT_GE(exchanges[0].sent - exchanges[0].arrived, 80ms);
  EXPECT_LE(exchanges[0].sent, Clock::now());
}

TEST(PeerServer, StallAfterHeadersEndsByLowSpeedLimitAndStopsAtOnce) {
  // Held by pointer so that the test can destroy the server at a chosen moment and time it.
  auto server = std::make_unique<PeerServer>();
  auto reply = Reply::text(200, "never sent");
  reply.stall_after = 0;
  server->enqueue(reply);

  const auto got = fetch(server->base_url() + "/slow", {.low_speed_limit = true});
  EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(got.code);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "");

  // The stalled reply has no gate, so only the stop ends it.
  const auto stopping = Clock::now();
  server.reset();
  EXPECT_LT(Clock::now() - stopping, 1s);
}

// With a content length, fewer bytes come than were announced; with chunks, the closing
// zero-length chunk is absent. libcurl reports both as a partial file.
TEST(PeerServer, CutBodyIsATransferError) {
  for (const auto framing : {Framing::content_length, Framing::chunked}) {
    SCOPED_TRACE(framing == Framing::chunked ? "chunked" : "content length");
    PeerServer server;
    Reply reply;
    reply.chunks = {"first half ", "second half"};
    reply.framing = framing;
    reply.cut_after = 1;
    server.enqueue(reply);

    const auto got = fetch(server.base_url() + "/file");
    EXPECT_EQ(got.code, CURLE_PARTIAL_FILE) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.body, "first half ");
  }
}

TEST(PeerServer, AnswersQueuedThenRoutedThenDefaultAndLeavesBodiesAlone) {
  PeerServer server;
  server.on({"GET", "/models*"}, [](const RecordedRequest& r) {
    return Reply::json(200, "{\"path\":\"" + r.path + "\"}");
  });
  server.enqueue({"GET", "/models/a"}, Reply::text(503, "busy"));
  // Neither a range nor compression is applied behind the script's back.
  server.enqueue({"GET", "/file"}, Reply::text(200, "0123456789"));

  struct Case {
    std::string path;
    std::vector<std::string> headers;
    long status;
    std::string body;
  };
  // The order matters: the first "/models/a" uses up the queued 503, so the second reaches the
  // route. The checks after the loop also rely on "/file" being at index 2.
  const auto cases = std::to_array<Case>({
      {"/models/a", {}, 503, "busy"},
      {"/models/a", {}, 200, R"({"path":"/models/a"})"},
      {"/file", {"Range: bytes=2-4", "Accept-Encoding: gzip"}, 200, "0123456789"},
      {"/other", {}, 404, "no reply scripted for GET /other\n"},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto got = fetch(server.base_url() + c.path, {.headers = c.headers});
    ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.body);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), cases.size());
  EXPECT_EQ(requests[2].header("range"), "bytes=2-4");
  EXPECT_EQ(requests[2].header("accept-encoding"), "gzip");
}

}  // namespace
}  // namespace quillory::peers
