// The one HTTP layer: model clients, publishers and downloaders all send
// their requests through an HttpClient.
//
// The real client runs libcurl on the calling thread: a connect limit
// (15 s), a silence limit (120 s without a byte of the response ends the
// transfer), an overall deadline only when asked for, no redirects followed,
// TLS verification on, nothing logged. A request to this computer, and one
// in plain http to a name on the user's own network (allows_plain_http),
// never goes through a proxy the environment names: a login it carries
// would reach the proxy in clear. When such a name cannot be reached
// directly while a proxy is set, the connect error's text ends with
// kNotThroughProxy. A cancel token is polled every 50 ms, so a stop ends a
// transfer promptly. Bodies of 2xx replies can be handed on piece by piece;
// bodies of other replies are kept up to a bound for classification.
// Transport error texts never contain the request's address.
//
// An HttpClient holds no per-request state; any number of threads may call
// send() at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/cancel.hpp"

namespace quillory::net {

inline constexpr std::string_view kNotThroughProxy =
    "Plain http to this address never goes through a proxy, where a login would travel in clear: "
    "reach the site directly or use https.";

struct HttpHeader {
  std::string name;
  std::string value;
};

// One part of a multipart/form-data body.
struct MultipartField {
  std::string name;
  std::string data;
  std::string filename;      // empty: a plain field
  std::string content_type;  // empty: the library's default
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;                       // sent for POST, PUT and PATCH
  std::vector<MultipartField> multipart;  // when not empty, sent instead of `body`
};

struct HttpLimits {
  std::chrono::milliseconds connect{15'000};   // to establish the connection
  std::chrono::milliseconds silence{120'000};  // longest wait for the next piece of the reply
  std::optional<std::chrono::milliseconds>
      total;                           // connecting until the body is read; none: no limit
  size_t max_error_body = 1 << 20;     // bytes of a non-2xx body kept; the rest is dropped
  size_t max_body = size_t{64} << 20;  // bytes of a 2xx body collected in memory
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final reply, in arrival order
  std::string body;                 // collected body (empty when streamed to a callback)

  bool success() const { return status >= 200 && status <= 299; }
  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind {
    connect,    // no connection could be made
    timeout,    // no connection within the connect limit
    deadline,   // the total limit passed before the reply had ended
    silent,     // connected, then nothing arrived within the silence limit
    cancelled,  // the cancel token asked to stop
    too_large,  // a collected body passed its bound
    transfer,   // the connection broke or the reply was malformed
  };
  Kind kind;
  std::string message;      // plain text without the address
  bool after_head = false;  // the reply's status and headers had arrived
};

// Receives one piece of a 2xx body; return false to stop the transfer
// (send() then fails with kind `cancelled`).
using BodyChunkFn = std::function<bool(std::string_view)>;
// Receives the status and headers of the final reply before any body piece;
// return false to stop the transfer.
using ResponseHeadFn = std::function<bool(const HttpResponse&)>;

struct HttpCallbacks {
  ResponseHeadFn on_head;  // optional
  BodyChunkFn on_chunk;    // optional: when set, a 2xx body is not collected
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends one request and waits for the whole reply (or the end of the
  // stream). A non-2xx reply is a response, not an error. Errors are
  // transport failures, a cancel, or a body past its bound.
  virtual std::expected<HttpResponse, HttpError> send(const HttpRequest& request,
                                                      const util::CancelToken& cancel,
                                                      const HttpCallbacks& callbacks = {}) = 0;
};

// The standard reason phrase of an HTTP status ("Service Unavailable"), or
// "<unknown status code>".
std::string_view http_reason_phrase(int status);

// The libcurl client with the given limits.
std::unique_ptr<HttpClient> new_http_client(HttpLimits limits = {});

}  // namespace quillory::net
