#include "peers/peer_server.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <stdexcept>

namespace quillory::peers {
namespace {

using namespace std::chrono_literals;

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: '+' is a space, %XX a byte; a malformed escape stays as sent.
std::string decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Headers parse_query(std::string_view raw) {
  Headers pairs;
  while (!raw.empty()) {
    const auto amp = raw.find('&');
    const auto item = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode_component(item), std::string{});
    } else {
      pairs.emplace_back(decode_component(item.substr(0, eq)),
                         decode_component(item.substr(eq + 1)));
    }
  }
  return pairs;
}

std::optional<std::string> find_value(const Headers& pairs, std::string_view name,
                                      bool ignore_case) {
  for (const auto& [key, value] : pairs) {
    if (ignore_case ? iequals(key, name) : key == name) return value;
  }
  return std::nullopt;
}

}  // namespace

// Where a body stands while it is written piece by piece.
struct PeerServer::Flow {
  std::vector<std::string> pieces;
  std::chrono::milliseconds pace{0};
  std::optional<std::size_t> stall_after;
  std::shared_ptr<StallGate> gate;
  std::optional<std::size_t> cut_after;
  std::size_t next = 0;  // index of the next piece to write
  bool stalled = false;  // the stall already happened
};

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_value(headers, name, true);
}

std::optional<std::string> RecordedRequest::query_value(std::string_view name) const {
  return find_value(query, name, false);
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  reply.body = std::move(body);
  return reply;
}

Reply Reply::json(int status, std::string body) {
  return text(status, std::move(body), "application/json");
}

Reply Reply::stream(std::vector<std::string> chunks, std::string content_type,
                    std::chrono::milliseconds pace) {
  Reply reply;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  reply.chunks = std::move(chunks);
  reply.framing = Framing::chunked;
  reply.pace = pace;
  return reply;
}

bool Route::matches(const RecordedRequest& request) const {
  if (!method.empty() && method != request.method) return false;
  if (path.empty()) return true;
  if (path.ends_with('*')) {
    return std::string_view(request.path)
        .starts_with(std::string_view(path).substr(0, path.size() - 1));
  }
  return request.path == path;
}

PeerServer::PeerServer() : server_(std::make_unique<httplib::Server>()) {
  auto& svr = *server_;
  // One request per connection: a client that keeps its connection open
  // would otherwise hold the stop for the whole keep-alive wait.
  svr.set_keep_alive_max_count(1);
  svr.set_keep_alive_timeout(1);
  svr.set_read_timeout(2, 0);
  svr.set_tcp_nodelay(true);  // paced pieces leave one by one
  // Enough threads for a client that sends every independent request at once.
  svr.new_task_queue = [] { return new httplib::ThreadPool(kServedAtOnce); };
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    take_over(req);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The library calls its logger once the last byte of a reply went out (or the reply was cut).
  svr.set_logger([this](const httplib::Request& req, const httplib::Response&) { sent(req); });
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    serve(req, res);
  };
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Patch(".*", handler);
  svr.Delete(".*", handler);
  svr.Options(".*", handler);

  port_ = svr.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("peer server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listen_returned_ = true;
  });
  // stop() does nothing before the accept loop runs, so wait for it here.
  while (!server_->is_running() && !listen_returned_) std::this_thread::sleep_for(1ms);
  if (listen_returned_) {
    thread_.join();
    throw std::runtime_error("peer server: cannot listen on 127.0.0.1");
  }
}

PeerServer::~PeerServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  thread_.join();  // the library joins its request threads before listen returns
}

std::string PeerServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void PeerServer::enqueue(Reply reply) { enqueue(Route{}, std::move(reply)); }

void PeerServer::enqueue(Route route, Reply reply) {
  std::lock_guard lock(mu_);
  queue_.push_back({std::move(route), std::move(reply)});
}

void PeerServer::on(Route route, Handler handler) {
  std::lock_guard lock(mu_);
  routes_.emplace_back(std::move(route), std::move(handler));
}

void PeerServer::set_default_reply(Reply reply) {
  std::lock_guard lock(mu_);
  default_reply_ = std::move(reply);
}

std::vector<RecordedRequest> PeerServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<Exchange> PeerServer::exchanges() const {
  std::lock_guard lock(mu_);
  return exchanges_;
}

bool PeerServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Runs after the headers are read and before the body is. The library would
// trim bodies to a Range, compress for Accept-Encoding, decode a compressed
// request body and split multipart forms; fakes script all of that
// themselves and record the raw bytes, so the headers are kept as received
// and the headers that trigger it are taken out. The request is the library's
// own non-const object, so changing it through the const view is sound.
void PeerServer::take_over(const httplib::Request& req) {
  const auto arrived = std::chrono::steady_clock::now();
  Headers received(req.headers.begin(), req.headers.end());
  {
    std::lock_guard lock(mu_);
    // A request object the library reuses replaces an arrival never sent.
    if (auto at = std::ranges::find(arrivals_, &req, &Arrival::first); at != arrivals_.end()) {
      at->second = arrived;
    } else {
      arrivals_.emplace_back(&req, arrived);
    }
    auto it = std::ranges::find(received_headers_, &req, &ReceivedHeaders::first);
    if (it != received_headers_.end()) {
      it->second = std::move(received);
    } else {
      received_headers_.emplace_back(&req, std::move(received));
    }
  }
  auto& own = const_cast<httplib::Request&>(req);
  own.ranges.clear();
  own.headers.erase("Accept-Encoding");
  own.headers.erase("Content-Encoding");
  auto type = own.headers.find("Content-Type");
  if (type != own.headers.end() && type->second.starts_with("multipart/form-data")) {
    type->second = "application/octet-stream";
  }
}

void PeerServer::serve(const httplib::Request& req, httplib::Response& res) {
  const auto request = record(req);
  Reply reply;
  try {
    reply = choose_reply(request);
  } catch (const std::exception& e) {
    reply = Reply::text(500, fmt::format("peer handler failed: {}\n", e.what()));
  }
  send(reply, res);
}

RecordedRequest PeerServer::record(const httplib::Request& req) {
  RecordedRequest request;
  request.method = req.method;
  request.path = req.path;
  request.target = req.target;
  if (const auto mark = req.target.find('?'); mark != std::string::npos) {
    request.raw_query = req.target.substr(mark + 1);
  }
  request.query = parse_query(request.raw_query);
  request.body = req.body;
  std::lock_guard lock(mu_);
  auto it = std::ranges::find(received_headers_, &req, &ReceivedHeaders::first);
  if (it != received_headers_.end()) {
    request.headers = std::move(it->second);
    received_headers_.erase(it);
  } else {
    request.headers.assign(req.headers.begin(), req.headers.end());
  }
  requests_.push_back(request);
  changed_.notify_all();
  return request;
}

void PeerServer::sent(const httplib::Request& req) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  auto at = std::ranges::find(arrivals_, &req, &Arrival::first);
  if (at == arrivals_.end()) return;  // refused before routing (a bad Range)
  exchanges_.push_back({req.method, req.path, at->second, now, req.body});
  arrivals_.erase(at);
}

Reply PeerServer::choose_reply(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mu_);
    const auto queued = std::ranges::find_if(
        queue_, [&](const QueuedReply& q) { return q.route.matches(request); });
    if (queued != queue_.end()) {
      Reply reply = std::move(queued->reply);
      queue_.erase(queued);
      return reply;
    }
    const auto route = std::find_if(routes_.rbegin(), routes_.rend(),
                                    [&](const auto& r) { return r.first.matches(request); });
    if (route != routes_.rend()) {
      handler = route->second;
    } else if (default_reply_) {
      return *default_reply_;
    }
  }
  // Called without the lock so that a handler may script further replies.
  if (handler) return handler(request);
  return Reply::text(404,
                     fmt::format("no reply scripted for {} {}\n", request.method, request.path));
}

void PeerServer::send(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  std::optional<std::string> content_type;
  for (const auto& [name, value] : reply.headers) {
    if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding")) continue;
    if (iequals(name, "Content-Type")) {
      content_type = value;
    } else {
      res.set_header(name, value);
    }
  }
  auto flow = std::make_shared<Flow>();
  flow->pieces = reply.chunks.empty() ? std::vector<std::string>{reply.body} : reply.chunks;
  flow->pace = reply.pace;
  flow->stall_after = reply.stall_after;
  flow->gate = reply.gate;
  flow->cut_after = reply.cut_after;
  const auto total = std::accumulate(flow->pieces.begin(), flow->pieces.end(), std::size_t{0},
                                     [](std::size_t n, const auto& p) { return n + p.size(); });
  const bool scripted_flow = (reply.pace > 0ms && flow->pieces.size() > 1) ||
                             reply.stall_after.has_value() || reply.cut_after.has_value();

  const auto type = content_type.value_or("");
  if (reply.framing == Framing::content_length && (!scripted_flow || total == 0)) {
    res.set_content(std::accumulate(flow->pieces.begin(), flow->pieces.end(), std::string{}), type);
  } else if (reply.framing == Framing::content_length) {
    res.set_content_provider(total, type,
                             [this, flow](std::size_t, std::size_t, httplib::DataSink& sink) {
                               return write_next(*flow, sink);
                             });
  } else {
    res.set_chunked_content_provider(type, [this, flow](std::size_t, httplib::DataSink& sink) {
      return write_next(*flow, sink);
    });
  }
  // The library always sets the type it is given; leave it out when none was scripted.
  if (!content_type) res.headers.erase("Content-Type");
}

// Called by the library until the body is complete (all bytes for a length,
// done() for chunks); a false return closes the connection.
bool PeerServer::write_next(Flow& flow, httplib::DataSink& sink) {
  for (;;) {
    const auto index = flow.next;
    if (flow.stall_after == index && !flow.stalled) {
      flow.stalled = true;
      if (!hold(flow.gate.get())) return false;
    }
    if (flow.cut_after == index) return false;
    if (index == flow.pieces.size()) {
      sink.done();
      return true;
    }
    if (index > 0 && flow.pace > 0ms && !pause_for(flow.pace)) return false;
    ++flow.next;
    const auto& piece = flow.pieces[index];
    // An empty chunk would end a chunked body early, so it is skipped.
    if (!piece.empty()) return sink.write(piece.data(), piece.size());
  }
}

bool PeerServer::pause_for(std::chrono::milliseconds pause) {
  std::unique_lock lock(mu_);
  return !changed_.wait_for(lock, pause, [this] { return stopping_; });
}

bool PeerServer::hold(const StallGate* gate) {
  std::unique_lock lock(mu_);
  // A gate opens without telling the server, so look at it every few milliseconds.
  while (!stopping_) {
    if (gate != nullptr && gate->is_open()) return true;
    changed_.wait_for(lock, 5ms);
  }
  return false;
}

}  // namespace quillory::peers
