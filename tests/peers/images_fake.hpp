// A loopback stand-in for the OpenAI image interface: POST
// "{prefix}/images/generations" answered in the service's own form,
// {"created", "data":[{"b64_json"}], "usage"}, and its error body
// {"error":{"message","type","param","code"}}.
//
// Replies are scripted in order: each reply_* call queues one reply for the
// next picture request; a request with nothing queued gets the peer's
// default 404. Every request is recorded. Thread-safe like the PeerServer it
// runs on.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "peers/peer_server.hpp"

namespace quillory::peers {

class ImagesFake {
 public:
  // `prefix`: the API root's path ("/v1" as the service has it).
  explicit ImagesFake(std::string prefix = "/v1");

  // "http://127.0.0.1:<port>" followed by the prefix.
  std::string base_url() const;
  PeerServer& server() { return server_; }

  // Queues a 200 reply carrying these picture bytes as standard base64.
  void reply_picture(std::string_view bytes);
  // Queues a 200 reply whose first "data" item has this "b64_json" value.
  void reply_b64(std::string b64_json);
  // Queues an error reply with the service's error body.
  void reply_error(int status, std::string_view message,
                   std::string_view type = "invalid_request_error");
  // Queues any reply for the picture route.
  void reply(Reply reply);

  // The picture requests received, oldest first, and their bodies parsed.
  std::vector<RecordedRequest> image_requests() const;
  std::vector<nlohmann::json> image_bodies() const;

  // Standard base64 with "=" padding.
  static std::string base64(std::string_view bytes);

 private:
  Route image_route() const { return {"POST", prefix_ + "/images/generations"}; }

  const std::string prefix_;
  PeerServer server_;
};

}  // namespace quillory::peers
