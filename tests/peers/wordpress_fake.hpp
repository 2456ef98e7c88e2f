// A loopback WordPress REST interface for the replies a real site will not
// give: routes under "/wp-json/wp/v2/" answered as WordPress answers them,
// unless a reply is queued for the route, which then wins. Every request is
// recorded; the default answers check the Basic header of the one account
// and answer 401 "incorrect_password" without it.
//
// Default answers: POST media → 201 {id, source_url} (ids from 100 up);
// POST media/{id} → 200; POST tags → 201 {id} (from 10 up); POST posts →
// 201 {id 77, link, status as sent}; POST posts/{id} → 200; GET
// posts/{id} → {status "future", link}; GET users/me → {name}.
// Thread-safe like the PeerServer it runs on.
#pragma once

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/peer_server.hpp"

namespace quillory::peers {

class WordPressFake {
 public:
  WordPressFake(std::string username = "editor", std::string password = "abcdefgh");

  std::string base_url() const { return server_.base_url(); }
  PeerServer& server() { return server_; }

  // Queues a reply for the next `method` request to "/wp-json/wp/v2/" + path
  // (a path ending in "*" matches by prefix).
  void reply(std::string method, const std::string& path, Reply reply);

  // Requests under the REST base, oldest first, and those of one kind.
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;

  // Whether the request carried the account's Basic header.
  bool authorized(const RecordedRequest& request) const;
  // The file name of an upload's Content-Disposition, "" without one.
  static std::string upload_name(const RecordedRequest& request);
  static nlohmann::json json_body(const RecordedRequest& request);

  static constexpr const char* kName = "Fake Editor";

 private:
  static Route rest(std::string method, const std::string& path) {
    return {std::move(method), "/wp-json/wp/v2/" + path};
  }
  void answer(std::string method, const std::string& path, Handler handler);

  const std::string authorization_;
  std::atomic<int> next_media_{100};
  std::atomic<int> next_tag_{10};
  PeerServer server_;
};

}  // namespace quillory::peers
