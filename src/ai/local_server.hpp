// What the local model client needs of the local engines: which model files
// are installed for a role (LocalModels), and a running local language
// server leased for one exchange (LocalServerManager, ServerLease). The
// local-engines code implements both interfaces; tests use fakes.
//
// A lease stands for one request in flight on a server: making it raises the
// server's shared busy count by one, and dropping or releasing it lowers the
// count again, exactly once, so the manager never stops a busy server.
// Implementations of both interfaces are shared and called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/cancel.hpp"

namespace quillory::ai {

enum class LocalModelRole { writing, vision };

// The files of one local language model.
struct LocalModelFiles {
  std::filesystem::path model;                     // the model file
  std::optional<std::filesystem::path> projector;  // its vision projector, when it has one
  bool operator==(const LocalModelFiles&) const = default;
};

class LocalModels {
 public:
  virtual ~LocalModels() = default;
  // The model chosen for the role when installed, else the best installed
  // catalogue model of the role; none when no model of the role is installed.
  virtual std::optional<LocalModelFiles> resolve_local_model(LocalModelRole role) = 0;
  // A model file the user placed by hand in the models folder; none when
  // there is none or the folder cannot be read.
  virtual std::optional<LocalModelFiles> list_llm_models() = 0;
};

enum class ServerKind { llama_server, whisper_server };

// Whether the manager protects a server with an API key made for its run.
enum class ServerKey { fresh, none };

// What a server must run with. The manager adds the host, the port and,
// for ServerKey::fresh, the key to `args`.
struct ServerSpec {
  ServerKind kind = ServerKind::llama_server;
  std::vector<std::string> args;       // the complete argument list
  std::string ready_path = "/health";  // polled until the server answers
  ServerKey key = ServerKey::fresh;
};

class ServerLease {
 public:
  // Raises `busy` by one. Requires: busy is not null.
  ServerLease(std::string address, std::optional<std::string> api_key,
              std::shared_ptr<std::atomic<uint32_t>> busy)
      : address_(std::move(address)), api_key_(std::move(api_key)), busy_(std::move(busy)) {
    busy_->fetch_add(1);
  }
  ~ServerLease() { release(); }
  ServerLease(ServerLease&& other) noexcept
      : address_(std::move(other.address_)),
        api_key_(std::move(other.api_key_)),
        busy_(std::exchange(other.busy_, nullptr)) {}
  ServerLease& operator=(ServerLease&& other) noexcept {
    if (this != &other) {
      release();
      address_ = std::move(other.address_);
      api_key_ = std::move(other.api_key_);
      busy_ = std::exchange(other.busy_, nullptr);
    }
    return *this;
  }
  ServerLease(const ServerLease&) = delete;
  ServerLease& operator=(const ServerLease&) = delete;

  // "http://127.0.0.1:<port>", without a trailing "/".
  const std::string& address() const { return address_; }
  const std::optional<std::string>& api_key() const { return api_key_; }

  // Lowers the busy count; later calls do nothing.
  void release() {
    if (busy_) std::exchange(busy_, nullptr)->fetch_sub(1);
  }

 private:
  std::string address_;
  std::optional<std::string> api_key_;
  std::shared_ptr<std::atomic<uint32_t>> busy_;
};

class LocalServerManager {
 public:
  virtual ~LocalServerManager() = default;
  // Makes sure a server of `wanted.kind` runs with exactly `wanted.args`
  // (reusing one started with the same list, restarting it otherwise) and
  // answers at the ready path, then leases it. Blocks while a server starts;
  // `cancel` ends the wait. The error is one sentence for the user.
  virtual std::expected<ServerLease, std::string> start_server_sidecar(
      const ServerSpec& wanted, const util::CancelToken& cancel) = 0;
};

}  // namespace quillory::ai
