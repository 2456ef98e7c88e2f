// A model hub on 127.0.0.1 for download tests: serves byte strings by path,
// answering "Range: bytes=N-" with 206 and a Content-Range the way real hubs
// do, or in one of the ways a hub can go wrong.
#pragma once

#include <cstddef>
#include <string>

#include "peers/peer_server.hpp"

namespace quillory::models::testing {

enum class RangeMode {
  honour,           // 206 with the rest of the file
  ignore,           // 200 with the whole file
  not_satisfiable,  // 416
  wrong_start,      // 206 starting one byte early
};

class FileHub {
 public:
  // Serves `content` at `path` (starting with "/") in pieces of `piece` bytes.
  void serve(const std::string& path, std::string content, RangeMode mode = RangeMode::honour,
             std::size_t piece = 4096);

  peers::PeerServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }

 private:
  peers::PeerServer server_;
};

}  // namespace quillory::models::testing
