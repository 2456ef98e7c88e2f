// A loopback custom website for the publishing tests: one posts route (the
// configured method and path) answered by scripted replies, every request
// recorded, and the JSON and multipart bodies parsed back for the checks.
//
// A request with no reply queued gets 201 {} (any other request the peer's
// default 404). Thread-safe like the PeerServer it runs on.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/peer_server.hpp"

namespace quillory::peers {

// One field of a multipart/form-data body.
struct FormField {
  std::string name;
  std::string filename;      // empty for a text field
  std::string content_type;  // empty when the field names none
  std::string data;
};

class WebsiteFake {
 public:
  explicit WebsiteFake(std::string method = "POST", std::string path = "/api/posts");

  // The posts route's whole address.
  std::string url() const { return server_.base_url() + path_; }
  PeerServer& server() { return server_; }

  // Queues a reply for the next request on the posts route.
  void reply(Reply reply) { server_.enqueue(route(), std::move(reply)); }

  // Every request the server received, posts route or not, oldest first.
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

  // The body as JSON; a discarded value when it is not JSON.
  static nlohmann::json json_body(const RecordedRequest& request);
  // The fields of a multipart/form-data body in order; empty for any other body.
  static std::vector<FormField> form_fields(const RecordedRequest& request);

 private:
  Route route() const { return {method_, path_}; }

  const std::string method_;
  const std::string path_;
  PeerServer server_;
};

}  // namespace quillory::peers
