/*
 * Holds client connections open without a reply. The constructor binds a loopback port and starts
 * a thread that accepts connections and stores their descriptors under the mutex, where they stay
 * until close_all() or the destructor closes them. A pipe ends the thread, since its poll has no
 * timeout.
 */
#include "peers/silent_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillory::peers {

SilentServer::SilentServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 128) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    // A throwing constructor runs no destructor, so the socket is closed by hand.
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("the silent server cannot listen on 127.0.0.1");
  }
  // The address asked for port 0, so the system chose one and getsockname reported it.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { accept_loop(); });
}

SilentServer::~SilentServer() {
  (void)::write(stop_pipe_[1], "x", 1);
  // The thread must be gone before the descriptors are closed, or it could still add one to held_
  // or poll a closed one.
  thread_.join();
  close_all();
  ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::string SilentServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::size_t SilentServer::connections() const {
  std::lock_guard lock(mu_);
  return held_.size();
}

void SilentServer::close_all() {
  std::lock_guard lock(mu_);
  for (int fd : held_) ::close(fd);
  held_.clear();
}

// Accept until the stop pipe is written; never read or write a connection.
void SilentServer::accept_loop() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((waits[1].revents & POLLIN) != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    held_.push_back(fd);
  }
}

}  // namespace quillory::peers
