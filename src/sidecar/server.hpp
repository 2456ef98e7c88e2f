// The local-server manager: one slot each for the speech server
// (whisper-server) and the language server (llama-server).
//
// ensure_server hands out a lease on a server running with exactly the
// caller's arguments: it reuses one started with the same list, and
// otherwise starts one on a free loopback port, its output appended to
// "logs/<program>.log", and waits until its health path answers 2xx. A
// server is restarted for other arguments only once its current leases have
// ended (a bounded wait), so a model switch never cuts off a request in
// flight. Starts that ran and failed (the server exited or never became
// ready), and servers found to have exited by themselves, count for the
// restart rule: after three within 60 seconds the next start is refused (a
// start that first waited for leases counts at the end of the wait); a
// program that could not be run (missing, blocked, not spawned) does not
// count. A log file that cannot be opened fails the start with the system's
// own text. A server that exits before it is ready fails the start with
// "{name} exited during startup ({exit status}). Its log is
// logs/{name}.log in the data folder."; its last log lines go to the
// program's log only. The language server's key goes to it in a file only the user
// can read ("--api-key-file"), removed once the server is ready; it never
// appears on a command line or in a log.
//
// Threads: any thread may call ensure_server; each slot has a fair lock held
// for the whole of a start (probe, spawn, health wait), so a second caller
// of the same server waits and then finds it running; the two slots are
// independent. stop_idle_servers, the supervisor and stop_all_servers take
// the same locks one slot at a time. Lease counts are atomic: raised under
// the slot lock, lowered by lease holders without it. Time and sleeping go
// through the injected clock. Construction ends leftover servers of an
// earlier run through their pid files, which is why it takes the data
// folder's InstanceLock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/local_server.hpp"
#include "sidecar/programs.hpp"
#include "util/cancel.hpp"

namespace quillory::platform {
class InstanceLock;
}
namespace quillory::util {
class Clock;
}

namespace quillory::sidecar {

struct ServerLimits {
  std::chrono::seconds ready_within{180};           // health wait before giving up
  std::chrono::milliseconds health_poll{250};       // pause between health requests
  std::chrono::milliseconds health_request{2'000};  // limit of one health request
  std::chrono::seconds idle_stop{600};              // stop a server without lease this long
  std::chrono::seconds supervise_every{30};         // pause between supervisor passes
  std::chrono::seconds busy_wait{300};              // wait for leases before a restart
  std::chrono::seconds restart_window{60};          // how long a failed start counts
  std::size_t max_failures = 3;                     // failed starts that block the next one
};

// The external program of a server kind, and its name ("whisper-server",
// "llama-server").
Sidecar sidecar_of(ai::ServerKind kind);
std::string_view server_program_name(ai::ServerKind kind);

// Where the server programs are and whether they can run.
class ServerPrograms {
 public:
  virtual ~ServerPrograms() = default;
  // The program file, without trying it; none when it is missing.
  virtual std::optional<std::filesystem::path> find(ai::ServerKind kind) = 0;
  // The program file when it can be used, else the sentence the user reads.
  virtual std::expected<std::filesystem::path, std::string> require(ai::ServerKind kind) = 0;
};

// The programs shipped beside Quillory, looked up and probed like every
// external program (a program that passed its probe is not probed again
// until its file changes). `cache` outlives this object.
class InstalledServerPrograms final : public ServerPrograms {
 public:
  InstalledServerPrograms(ProbeCache& cache, SidecarFolders folders)
      : cache_(cache), folders_(std::move(folders)) {}
  std::optional<std::filesystem::path> find(ai::ServerKind kind) override;
  std::expected<std::filesystem::path, std::string> require(ai::ServerKind kind) override;

 private:
  ProbeCache& cache_;
  const SidecarFolders folders_;
};

// Why a server start failed, and whether the program had run: only a start
// that ran counts for the restart rule.
struct ServerStartFailure {
  std::string sentence;
  bool ran = false;
};

class LocalServers final : public ai::LocalServerManager {
 public:
  // Ends the servers an earlier run recorded in its pid files (only those
  // still running our program), then starts with both slots empty.
  // `programs` and `clock` outlive the manager.
  LocalServers(std::filesystem::path data_dir, const platform::InstanceLock& lock,
               ServerPrograms& programs, const util::Clock& clock, ServerLimits limits = {});
  // Ends pending waits and stops both servers.
  ~LocalServers() override;
  LocalServers(const LocalServers&) = delete;
  LocalServers& operator=(const LocalServers&) = delete;

  // A lease on a server of `wanted.kind` running with exactly `wanted.args`
  // (plus "--host", "127.0.0.1", "--port" and the port, and the key file when
  // a key is wanted). The error is one sentence for the user; `cancel` ends
  // the waits with "the request was cancelled".
  std::expected<ai::ServerLease, std::string> ensure_server(const ai::ServerSpec& wanted,
                                                            const util::CancelToken& cancel = {});
  std::expected<ai::ServerLease, std::string> start_server_sidecar(
      const ai::ServerSpec& wanted, const util::CancelToken& cancel) override {
    return ensure_server(wanted, cancel);
  }

  // Stops each server that has no lease in use and no new lease for
  // `longest_idle`, speech server first, logging "stopped idle AI server on
  // port N".
  void stop_idle_servers(std::chrono::seconds longest_idle);
  // Every `supervise_every`: stop_idle_servers(idle_stop); until `stop`.
  void run_server_supervisor(std::stop_token stop);
  // Stops both servers, speech server first, and waits for their exit.
  void stop_all_servers();
  // The exit path's first step: ends every pending wait (a start's health
  // wait, a wait for a slot or for leases) with "the request was cancelled"
  // and refuses later leases the same way. A cut-off start leaves no process.
  void end_pending_starts() { stop_.request_stop(); }

 private:
  struct Running;
  struct Slot;
  class SlotGuard;

  Slot& slot_of(ai::ServerKind kind);
  std::expected<ai::ServerLease, std::string> ensure_locked(Slot& slot,
                                                            const ai::ServerSpec& wanted,
                                                            const util::CancelToken& cancel);
  std::expected<std::unique_ptr<Running>, ServerStartFailure> start(
      const ai::ServerSpec& wanted, const std::string& key, const util::CancelToken& cancel);
  std::expected<void, std::string> wait_ready(Running& server, std::string_view name,
                                              const std::string& health_url,
                                              const std::filesystem::path& log_file,
                                              const util::CancelToken& cancel);
  // Waits until the running server has no lease in use; false on timeout or cancel.
  bool wait_until_unused(Running& server, const util::CancelToken& cancel);
  bool stopping(const util::CancelToken& cancel) const;

  const std::filesystem::path data_dir_;
  ServerPrograms& programs_;
  const util::Clock& clock_;
  const ServerLimits limits_;
  std::stop_source stop_;  // requested by the destructor to end every wait
  std::unique_ptr<Slot> speech_;
  std::unique_ptr<Slot> language_;
};

// A port on 127.0.0.1 that was free a moment ago; the system's text on failure.
std::expected<std::uint16_t, std::string> free_local_port();

// The last three lines of a log file joined with " | "; empty when the
// file cannot be read or is not valid UTF-8.
std::string read_log_tail(const std::filesystem::path& log_file);

}  // namespace quillory::sidecar
