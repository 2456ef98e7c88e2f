// A loopback server that accepts every connection and never answers: a
// peer that stalls before its first byte. Counts the connections it holds;
// close_all() (and the destructor) closes them, so the waiting clients fail
// at once. Binds 127.0.0.1 only. Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillory::peers {

class SilentServer {
 public:
  // Throws std::runtime_error when it cannot listen.
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string base_url() const;
  // Connections accepted so far and still held.
  std::size_t connections() const;
  // Closes every held connection; later ones are held again.
  void close_all();

 private:
  void accept_loop();

  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mu_;  // guards held_
  std::vector<int> held_;
  std::thread thread_;  // last, so it starts after the rest exists
};

}  // namespace quillory::peers
