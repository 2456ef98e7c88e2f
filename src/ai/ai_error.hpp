// AiError: the error of one model operation, sorted into the kinds the
// router, the clients and the user sentences decide on.
//
// `unreachable` means no answer could be had at all (no connection);
// `stalled` means the provider was reached and then stopped answering (a
// reply that stopped arriving, or broke off); `too_slow` means the reply was
// still arriving when the call's overall deadline passed. An error of the
// local model server is marked local, so that what the user reads speaks of
// that server, never of the internet; an error of a server on this computer
// or the user's own network carries its address, so the sentence can name it.
//
// Display texts ("authentication failed: …", "rate limited", …) are what
// logs and retry warnings print; ai_error_user_message() is the one sentence
// a user reads. Plain values; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::ai {

class AiError {
 public:
  enum class Kind {
    auth,
    rate_limited,
    rejected,
    provider,
    unreachable,
    stalled,
    too_slow,
    bad_output,
    privacy,
    other
  };

  static AiError auth(std::string text) { return {Kind::auth, std::move(text)}; }
  static AiError rate_limited(std::optional<std::chrono::seconds> retry_after) {
    AiError e{Kind::rate_limited, {}};
    e.retry_after_ = retry_after;
    return e;
  }
  static AiError rejected(std::string text) { return {Kind::rejected, std::move(text)}; }
  static AiError provider(std::string text) { return {Kind::provider, std::move(text)}; }
  static AiError unreachable(std::string text) { return {Kind::unreachable, std::move(text)}; }
  static AiError stalled(std::string text) { return {Kind::stalled, std::move(text)}; }
  static AiError too_slow(std::string text) { return {Kind::too_slow, std::move(text)}; }
  static AiError bad_output(std::string text) { return {Kind::bad_output, std::move(text)}; }
  static AiError privacy(std::string text) { return {Kind::privacy, std::move(text)}; }
  static AiError other(std::string text) { return {Kind::other, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The carried text; empty for rate_limited.
  const std::string& text() const { return text_; }
  // The provider's retry-after, rate_limited only.
  std::optional<std::chrono::seconds> retry_after() const { return retry_after_; }
  // The same kind and retry-after with another text.
  AiError with_text(std::string text) const {
    AiError copy = *this;
    copy.text_ = std::move(text);
    return copy;
  }
  // Whether the error came from the local model server.
  bool local() const { return local_; }
  // The same error, marked as the local model server's.
  AiError from_local() const {
    AiError copy = *this;
    copy.local_ = true;
    return copy;
  }

  // The address ("192.168.1.20:8080") of the server on this computer or
  // the user's own network that gave the error; none for a cloud service.
  const std::optional<std::string>& server() const { return server_; }
  // The same error, marked as that server's.
  AiError at_server(std::string address) const {
    AiError copy = *this;
    copy.server_ = std::move(address);
    return copy;
  }

  bool operator==(const AiError&) const = default;

 private:
  AiError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::optional<std::chrono::seconds> retry_after_;
  bool local_ = false;
  std::optional<std::string> server_;
};

// The longest wait a provider's retry-after can ask for before a retry; a
// longer one ends the call.
inline constexpr std::chrono::seconds kMaxRetryAfter{60};

// Whether the provider asked to wait longer than kMaxRetryAfter.
bool asks_long_wait(const AiError& error);

// "authentication failed: x", "rate limited", "the provider rejected the
// request: x", …; `other` is its text alone.
std::string fmt_ai_error(const AiError& error);

// The plain sentence shown to the user for a failed model request.
std::string ai_error_user_message(const AiError& error);

// What every client reports, as bad output, for a reply without text (Gemini
// adds its finish reason after it).
inline constexpr std::string_view kEmptyReply = "the model returned an empty reply";

// Whether the error is a client's report of a reply without text.
bool is_empty_reply(const AiError& error);

// Whether the router sends the request again after this error: rate limits
// that ask for a wait of at most kMaxRetryAfter, provider failures, and
// providers that could not be reached or stopped answering. A reply cut off
// by the deadline is not sent again: it would take as long.
bool is_retryable(const AiError& error);

// Whether the error is the network's: a provider that could not be reached,
// went silent, was too slow, or asked for a long wait. Such a call has had
// its retry; calls beside it would meet the same fault.
bool is_network_fault(const AiError& error);

// What the job shows while the router waits `wait` before retry `retry` of
// `max_retries` after `error`: "Couldn't reach the AI provider. Trying again
// in 4 s (retry 2 of 2)."
std::string retry_notice(const AiError& error, uint32_t retry, uint32_t max_retries,
                         std::chrono::seconds wait);

}  // namespace quillory::ai
