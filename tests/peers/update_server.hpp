// The update service on 127.0.0.1 for the updater's tests: answers the
// check at any path below "/api/updates/" with 204, a manifest of the
// offered update, or a scripted failure, and serves the offered package at
// "/packages/quillory-<version>" with or without its length, in pieces,
// optionally held after some of them until a gate opens. Every request is
// recorded by the underlying PeerServer. Packages are signed as the vendor
// signs them (UpdateSigner::sign_release_base64 with the version and
// package_file()). Thread-safe as PeerServer is.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "peers/peer_server.hpp"

namespace quillory::peers {

// A closed loopback port: connections to it are refused.
inline constexpr std::string_view kRefusedUpdateEndpoint =
    "http://127.0.0.1:9/api/updates/{{target}}/{{arch}}/{{current_version}}";

struct OfferedUpdate {
  std::string version = "0.9.14";
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string package;                     // the bytes served
  std::optional<std::string> url;          // the manifest's package address; none: package_url
  std::optional<std::string> signature;    // none: the manifest has no signature key
  bool announce_length = true;             // false: chunked, no Content-Length
  std::size_t piece_bytes = 0;             // 0: the package in one piece
  std::chrono::milliseconds pace{0};       // pause between pieces
  std::optional<std::size_t> stall_after;  // pieces sent before holding
  std::shared_ptr<StallGate> gate;         // ends the hold
};

class UpdateServer {
 public:
  UpdateServer();  // offers nothing (204)

  // The endpoint the updater is given, with its placeholders.
  std::string endpoint() const;
  std::string package_url(std::string_view version) const;
  // "quillory-<version>": the file name the package is served and signed under.
  static std::string package_file(std::string_view version);

  void offer_nothing();
  void offer(OfferedUpdate update);
  // The check is answered `status` with `body` (text/plain).
  void fail_checks(int status, std::string body);

  PeerServer& server() { return server_; }

 private:
  Reply check_reply() const;
  Reply package_reply() const;

  PeerServer server_;
  mutable std::mutex mu_;  // guards the members below
  std::optional<OfferedUpdate> offered_;
  std::optional<std::pair<int, std::string>> failure_;
};

}  // namespace quillory::peers
