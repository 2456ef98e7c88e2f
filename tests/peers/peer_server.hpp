// A scripted HTTP server on 127.0.0.1 for tests: the base every fake peer
// (chat servers, publishing targets, model hub, video pages) is built on.
//
// The constructor binds an ephemeral loopback port and starts serving on a
// thread of its own; the destructor stops it. Every request is recorded
// (method, path, query, headers, body) before it is answered. A request is
// answered by the first queued reply whose route matches, else by the newest
// matching route handler, else by the default reply (404 naming the request).
//
// Replies are sent as scripted: no compression, no range trimming, request
// bodies kept raw (multipart and Content-Encoding included); Range and
// Accept-Encoding reach the recording untouched and a fake answers them
// itself (a Range the library cannot parse is answered 416 unrecorded).
// Bodies go out piece by piece with optional pacing, can stall at any point
// until a gate opens or the server stops, and can be cut (connection closed
// mid-body). Connections close after each reply ("Connection: close"), so an
// idle client never holds the stop; one that connects and sends nothing holds
// it up to a second. Up to kServedAtOnce requests are served at once.
//
// Each exchange whose reply has ended (sent whole, or cut) is also kept with
// its times on the steady clock (the system-wide monotonic clock, which other
// processes read too): from its arrival (the headers read) to its last byte.
//
// Threads: every method may be called from any thread. Handlers run on server
// threads, possibly at the same time, and must be thread-safe; they may call
// back into the server. The destructor ends pacing and stalls at once and
// returns when every request thread has finished.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class DataSink;
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quillory::peers {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
  std::string method;     // "GET", "POST", …
  std::string path;       // percent-decoded, without the query
  std::string target;     // the request target exactly as sent ("/a%20b?x=1")
  std::string raw_query;  // text after '?', as sent; empty without one
  Headers query;          // decoded name/value pairs ('+' is a space), in order
  Headers headers;        // names as sent, grouped by name (case-insensitive)
  std::string body;       // raw bytes, multipart bodies included

  // First value of a header (name compared case-insensitively); nullopt if absent.
  std::optional<std::string> header(std::string_view name) const;
  // First value of a query parameter; nullopt if absent.
  std::optional<std::string> query_value(std::string_view name) const;
};

// One request whose reply has ended, with its times.
struct Exchange {
  std::string method;
  std::string path;
  std::chrono::steady_clock::time_point arrived;  // its headers were read
  std::chrono::steady_clock::time_point sent;     // the reply's last byte was written
  std::string body;                               // the request's body, as received
};

// Lets stalled replies go on. Opening is sticky, so opening before the
// reply reaches its stall point means it does not stall at all.
class StallGate {
 public:
  void open() { open_ = true; }
  bool is_open() const { return open_; }

 private:
  std::atomic<bool> open_{false};
};

enum class Framing {
  content_length,  // Content-Length of all pieces, pieces written back to back
  chunked,         // chunked transfer encoding, one chunk per non-empty piece
};

// A scripted reply. The body is `chunks` when given, else `body` as one piece.
// Content-Length and Transfer-Encoding in `headers` are dropped: `framing`
// decides them. Without a Content-Type header a non-empty body goes out as
// text/plain.
struct Reply {
  int status = 200;
  Headers headers;
  std::string body;                 // whole body, when chunks is empty
  std::vector<std::string> chunks;  // body pieces, written one at a time
  Framing framing = Framing::content_length;
  std::chrono::milliseconds pace{0};       // pause before every piece but the first
  std::optional<std::size_t> stall_after;  // pieces sent before holding (0: after headers)
  std::shared_ptr<StallGate> gate;         // ends the stall; null: hold until stop
  std::optional<std::size_t> cut_after;    // pieces sent before closing the connection

  // One body with its Content-Type.
  static Reply text(int status, std::string body,
                    std::string content_type = "text/plain; charset=utf-8");
  static Reply json(int status, std::string body);
  // 200, chunked, one chunk per piece.
  static Reply stream(std::vector<std::string> chunks, std::string content_type,
                      std::chrono::milliseconds pace = std::chrono::milliseconds{0});
};

// Which requests a route or a queued reply applies to. An empty method
// matches any; an empty path matches any; a path ending in '*' matches by
// prefix, otherwise the decoded path must be equal.
struct Route {
  std::string method;
  std::string path;

  bool matches(const RecordedRequest& request) const;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class PeerServer {
 public:
  static constexpr std::size_t kServedAtOnce = 64;

  // Binds 127.0.0.1 on a free port and serves until destroyed.
  // Throws std::runtime_error when it cannot listen, so the test fails with that text.
  PeerServer();
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>"

  // Queues a reply for the next request (matching `route`); queued replies
  // are taken oldest first and each answers one request.
  void enqueue(Reply reply);
  void enqueue(Route route, Reply reply);
  // Answers matching requests whenever no queued reply does; a later
  // registration wins over an earlier one for the same request.
  void on(Route route, Handler handler);
  // Replaces the reply used when nothing else answers.
  void set_default_reply(Reply reply);

  // Every request recorded so far, oldest first.
  std::vector<RecordedRequest> requests() const;
  // True once at least `count` requests were recorded; false after `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // The exchanges whose replies have ended, in that order. A reply counts
  // a moment after its client has it all.
  std::vector<Exchange> exchanges() const;

 private:
  struct QueuedReply {
    Route route;
    Reply reply;
  };
  struct Flow;
  using ReceivedHeaders = std::pair<const httplib::Request*, Headers>;
  using Arrival = std::pair<const httplib::Request*, std::chrono::steady_clock::time_point>;

  void take_over(const httplib::Request& req);
  void serve(const httplib::Request& req, httplib::Response& res);
  // Called by the library once a reply has ended.
  void sent(const httplib::Request& req);
  RecordedRequest record(const httplib::Request& req);
  Reply choose_reply(const RecordedRequest& request);
  void send(const Reply& reply, httplib::Response& res);
  bool write_next(Flow& flow, httplib::DataSink& sink);
  // Waits `pause`, or until the server stops; false once it is stopping.
  bool pause_for(std::chrono::milliseconds pause);
  // Holds until the gate opens or the server stops; false once it is stopping.
  bool hold(const StallGate* gate);

  std::unique_ptr<httplib::Server> server_;  // set once in the constructor
  int port_ = 0;                             // set once in the constructor
  std::thread thread_;                       // runs the accept loop
  std::atomic<bool> listen_returned_{false};

  mutable std::mutex mu_;                    // guards the members below
  mutable std::condition_variable changed_;  // a request arrived or stopping began
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::deque<QueuedReply> queue_;
  std::vector<std::pair<Route, Handler>> routes_;
  std::optional<Reply> default_reply_;
  // Headers as received, keyed by the request object, taken before the
  // library's own range and compression handling is switched off.
  std::vector<ReceivedHeaders> received_headers_;
  std::vector<Arrival> arrivals_;  // of the requests whose reply is not yet sent
  std::vector<Exchange> exchanges_;
};

}  // namespace quillory::peers
