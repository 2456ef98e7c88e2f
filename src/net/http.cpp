#include "net/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "net/address.hpp"
#include "util/text.hpp"

namespace quillory::net {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollStep{50};

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("http client");
  });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const HttpLimits& limits;
  const HttpCallbacks& callbacks;
  HttpResponse response;
  Clock::time_point last_data = Clock::now();
  bool head_done = false;
  bool headers_ended = false;  // the final reply's header block has arrived
  bool interim = false;        // the status line read last was a 1xx one
  bool stopped_by_callback = false;
  bool too_large = false;

  bool finish_head(CURL* easy) {
    if (head_done) return true;
    head_done = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    response.status = static_cast<int>(code);
    if (callbacks.on_head && !callbacks.on_head(response)) {
      stopped_by_callback = true;
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_data = Clock::now();
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim 1xx reply or the final one starts over.
    t->response.headers.clear();
    auto code = line.find(' ');
    t->interim = code != std::string_view::npos && line.substr(code + 1).starts_with('1');
    return size * count;
  }
  if (line.empty()) {
    if (!t->interim) t->headers_ended = true;
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_data = Clock::now();
  size_t n = size * count;
  std::string_view piece(data, n);
  if (t->response.success() && t->callbacks.on_chunk) {
    if (!t->callbacks.on_chunk(piece)) {
      t->stopped_by_callback = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
  size_t bound = t->response.success() ? t->limits.max_body : t->limits.max_error_body;
  size_t room = bound - std::min(bound, t->response.body.size());
  if (piece.size() > room) {
    t->response.body.append(piece.substr(0, room));
    if (t->response.success()) {
      t->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;  // an error body is cut, not refused
  }
  t->response.body.append(piece);
  return n;
}

struct WriteContext {
  Transfer* transfer;
  CURL* easy;
};

size_t write_trampoline(char* data, size_t size, size_t count, void* user) {
  auto* ctx = static_cast<WriteContext*>(user);
  ctx->transfer->last_data = Clock::now();
  if (!ctx->transfer->finish_head(ctx->easy)) return CURL_WRITEFUNC_ERROR;
  return on_body(data, size, count, ctx->transfer);
}

HttpError transport_error(CURLcode code) {
  HttpError::Kind kind = HttpError::Kind::transfer;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: kind = HttpError::Kind::connect; break;
    case CURLE_OPERATION_TIMEDOUT: kind = HttpError::Kind::timeout; break;
    default: break;
  }
  // curl_easy_strerror texts are generic and never name the address.
  return {kind, curl_easy_strerror(code)};
}

// A request judged local must stay on this computer, and one in plain http
// to a name on the user's own network may carry a login the proxy would
// read in clear: neither goes through a proxy the environment names.
bool goes_direct(std::string_view url) {
  return is_local_address(url) || (!is_https_address(url) && allows_plain_http(url));
}

// Whether the environment names a proxy libcurl would use for plain http.
bool proxy_in_environment() {
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// The options every request sets, whatever its method: where it goes,
// how long connecting may take, and the callbacks that fill `transfer`.
void set_common_options(CURL* h, const HttpRequest& request, const HttpLimits& limits,
                        Transfer& transfer, WriteContext& write_ctx) {
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_trampoline);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &write_ctx);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (goes_direct(request.url)) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
}

using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The request's headers as libcurl takes them; none when it has none.
std::expected<HeaderList, HttpError> header_list(const std::vector<HttpHeader>& headers) {
  HeaderList list;
  for (const auto& header : headers) {
    // A line break inside a header (a pasted key, say) would start a header
    // of its own; such a request cannot be formed.
    if ((header.name + header.value).find_first_of(std::string_view("\r\n\0", 3)) !=
        std::string::npos) {
      return std::unexpected(HttpError{HttpError::Kind::transfer,
                                       "a request header holds a character it cannot carry"});
    }
    std::string line = header.name + ": " + header.value;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr)
      return std::unexpected(HttpError{HttpError::Kind::transfer, "out of memory"});
    (void)list.release();
    list.reset(next);
  }
  return list;
}

using Form = std::unique_ptr<curl_mime, MimeDeleter>;

// The method and what goes up with it: a multipart form, the body of a
// POST, PUT or PATCH, or nothing. Returns the form, which libcurl reads
// while the request runs; none unless the request has one.
Form set_method_and_body(CURL* h, const HttpRequest& request) {
  Form mime;
  if (!request.multipart.empty()) {
    mime.reset(curl_mime_init(h));
    for (const auto& field : request.multipart) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, field.name.c_str());
      curl_mime_data(part, field.data.data(), field.data.size());
      if (!field.filename.empty()) curl_mime_filename(part, field.filename.c_str());
      if (!field.content_type.empty()) curl_mime_type(part, field.content_type.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "POST")
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return mime;
}

// What ended the wait for a transfer.
enum class TransferEnd { finished, cancelled, silent_too_long, over_total };

struct Waited {
  TransferEnd end = TransferEnd::finished;
  CURLcode result = CURLE_OK;  // libcurl's outcome once finished
};

// Runs the transfer until libcurl reports it done or a limit or the cancel
// token ends it first, polling every kPollStep.
Waited run_transfer(CURLM* multi, CURL* h, Transfer& transfer, const HttpLimits& limits,
                    const util::CancelToken& cancel) {
  curl_multi_add_handle(multi, h);
  Waited waited;
  const Clock::time_point started = Clock::now();
  bool connected = false;
  curl_off_t last_uploaded = 0;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    bool done = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        waited.result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (cancel.cancelled()) {
      waited.end = TransferEnd::cancelled;
      break;
    }
    // The connect phase has its own limit; the silence limit starts once
    // connected, and bytes going up count as activity too.
    curl_off_t connect_time = 0;
    curl_off_t uploaded = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
    curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    if (connect_time > 0 && (!connected || uploaded != last_uploaded)) {
      connected = true;
      last_uploaded = uploaded;
      transfer.last_data = std::max(transfer.last_data, Clock::now());
    }
    if (connected && Clock::now() - transfer.last_data > limits.silence) {
      waited.end = TransferEnd::silent_too_long;
      break;
    }
    if (limits.total && Clock::now() - started > *limits.total) {
      waited.end = TransferEnd::over_total;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPollStep.count()), nullptr);
  }
  curl_multi_remove_handle(multi, h);
  return waited;
}

// The response, or the error that ended the transfer. The order matters:
// a stop by a callback and a body over its bound end the transfer through
// a write error of libcurl's, so both are named before its own result.
std::expected<HttpResponse, HttpError> outcome(const Waited& waited, Transfer& transfer, CURL* h) {
  if (waited.end == TransferEnd::cancelled || transfer.stopped_by_callback)
    return std::unexpected(HttpError{HttpError::Kind::cancelled, "the request was cancelled"});
  if (waited.end == TransferEnd::silent_too_long) {
    return std::unexpected(HttpError{HttpError::Kind::silent,
                                     "no reply data arrived within the time limit",
                                     transfer.head_done || transfer.headers_ended});
  }
  if (waited.end == TransferEnd::over_total) {
    return std::unexpected(HttpError{HttpError::Kind::deadline,
                                     "the request did not finish within the time limit",
                                     transfer.head_done || transfer.headers_ended});
  }
  if (transfer.too_large)
    return std::unexpected(HttpError{HttpError::Kind::too_large, "the reply was too large"});
  if (waited.result != CURLE_OK) {
    HttpError error = transport_error(waited.result);
    error.after_head = transfer.head_done || transfer.headers_ended;
    return std::unexpected(std::move(error));
  }
  // A reply without a body has not passed through finish_head yet.
  transfer.finish_head(h);
  return std::move(transfer.response);
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpLimits limits) : limits_(limits) { init_curl_once(); }

  std::expected<HttpResponse, HttpError> send(const HttpRequest& request,
                                              const util::CancelToken& cancel,
                                              const HttpCallbacks& callbacks) override;

 private:
  HttpLimits limits_;
};

// Set up, run, read the outcome. The header list and the form are declared
// after the handles so they are freed first, and both outlive the run,
// since libcurl reads them while the request goes out.
std::expected<HttpResponse, HttpError> CurlHttpClient::send(const HttpRequest& request,
                                                            const util::CancelToken& cancel,
                                                            const HttpCallbacks& callbacks) {
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(HttpError{HttpError::Kind::transfer, "http client"});
  CURL* h = easy.get();
  Transfer transfer{limits_, callbacks, {}, Clock::now(), false, false, false, false, false};
  WriteContext write_ctx{&transfer, h};
  set_common_options(h, request, limits_, transfer, write_ctx);
  auto headers = header_list(request.headers);
  if (!headers) return std::unexpected(std::move(headers.error()));
  if (*headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());
  const Form form = set_method_and_body(h, request);
  const Waited waited = run_transfer(multi.get(), h, transfer, limits_, cancel);
  auto result = outcome(waited, transfer, h);
  // Not reached directly where a proxy might have reached it: say why it was not tried.
  if (!result && result.error().kind == HttpError::Kind::connect &&
      !is_local_address(request.url) && goes_direct(request.url) && proxy_in_environment())
    result.error().message += ". " + std::string(kNotThroughProxy);
  return result;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (util::iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::string_view http_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::unique_ptr<HttpClient> new_http_client(HttpLimits limits) {
  return std::make_unique<CurlHttpClient>(limits);
}

}  // namespace quillory::net
