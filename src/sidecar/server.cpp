/*
 * Keeps at most one speech and one language server process and lends them out as leases. A request
 * takes its slot's lock, then either reuses the process whose arguments match, or waits for its
 * leases to end, drops it, checks the recent failures and starts another. A start passes through
 * program check, port, log, key file, spawn, pid file and health polling; small owning objects
 * undo the finished steps on an early return. Requests, the idle pass and shutdown share state
 * only under the slot lock, and shutdown first requests a stop so that whoever holds that lock
 * lets go soon.
 */
#include "sidecar/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "net/http.hpp"
#include "platform/instance_lock.hpp"
#include "sidecar/programs.hpp"
#include "sidecar/server_process.hpp"
#include "sidecar/strays.hpp"
#include "util/clock.hpp"
#include "util/fsio.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace quillory::sidecar {
namespace {

namespace fs = std::filesystem;
using Instant = std::chrono::steady_clock::time_point;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "quillory_lib::sidecar::server";
constexpr std::string_view kCancelled = "the request was cancelled";
// Goes both into the server's "--host" argument and into the URL polled and leased, so the two
// must stay the same address.
constexpr std::string_view kHost = "127.0.0.1";

std::string base_url(std::uint16_t port) { return fmt::format("http://{}:{}", kHost, port); }

// A lock that serves waiters in order of arrival and may be held across
// waits; a waiter gives up when its cancel token or the stop asks.
class FairLock {
 public:
  // Each caller draws a unique ticket and proceeds when the lock is free and its ticket is at the
  // front. The tokens are looked at only while waiting; a free lock is taken without asking them.
  // False means the lock is not held and must not be unlocked.
  bool lock(const util::CancelToken& cancel, const std::stop_token& stop) {
    std::unique_lock guard(mu_);
    std::uint64_t me = next_++;
    queue_.push_back(me);
    while (held_ || queue_.front() != me) {
      if (cancel.cancelled() || stop.stop_requested()) {
        // A ticket left behind by a waiter that gave up would block everyone after it. With 4, 5
        // and 6 queued, 4 leaving makes 5 the front, and the notify lets it see that at once.
        std::erase(queue_, me);
        changed_.notify_all();
        return false;
      }
      // Wakes now and then only to look at the cancel token.
      changed_.wait_for(guard, 50ms);
    }
    queue_.pop_front();
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(mu_);
      held_ = false;
    }
    // Wakes all waiters because only the front ticket may go on; a single wake-up could reach one
    // further back, which would just sleep again.
    changed_.notify_all();
  }

 private:
  std::mutex mu_;  // guards the members below
  std::condition_variable changed_;
  bool held_ = false;
  std::deque<std::uint64_t> queue_;
  std::uint64_t next_ = 0;
};

// Removes a file when dropped.
class FileRemover {
 public:
  FileRemover() = default;
  explicit FileRemover(fs::path path) : path_(std::move(path)) {}
  // The exchange leaves the source with an empty path, so its destructor removes nothing. A plain
  // move would leave the source's path unspecified.
  FileRemover(FileRemover&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  // Swapping hands this object's former path to the source, which removes that file when it is
  // dropped.
  FileRemover& operator=(FileRemover&& other) noexcept {
    std::swap(path_, other.path_);
    return *this;
  }
  ~FileRemover() {
    // The error code overload keeps the destructor from throwing; a file that is already gone is
    // not an error.
    std::error_code ec;
    if (!path_.empty()) fs::remove(path_, ec);
  }

 private:
  fs::path path_;
};

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether the server's log can be opened for appending (created when
// missing); the start would fail on it anyway, but with its own words.
std::expected<void, std::string> open_log_file(const fs::path& log_file) {
  int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(util::errno_text(errno));
  ::close(fd);
  return {};
}

// A key file only the user can read, in a folder only the user can enter.
std::expected<fs::path, std::string> write_key_file(const fs::path& folder, std::string_view name,
                                                    std::string_view key) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // Also narrows a folder that existed before, which create_directories leaves as it was.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path path = folder / fmt::format("{}.key", name);
  // A key file left by an earlier start would make the exclusive open below fail. The result is
  // not checked here, because that open reports a file that is still there.
  fs::remove(path, ec);
  // O_EXCL guarantees a new file, and mode 0600 takes effect only on creation; opening an existing
  // file would keep its old permissions.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(util::errno_text(errno));
  FdCloser closer{fd};
  std::string line = std::string(key) + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return std::unexpected(util::errno_text(errno));
  return path;
}

}  // namespace

// Every kind but whisper_server maps to the llama program. slot_of branches the same way, and the
// two must agree when a kind is added.
Sidecar sidecar_of(ai::ServerKind kind) {
  return kind == ai::ServerKind::whisper_server ? Sidecar::whisper_server : Sidecar::llama_server;
}

// The name also forms the log, key and pid file names, as in "llama-server.log", so the two kinds
// never share a file.
std::string_view server_program_name(ai::ServerKind kind) { return program_name(sidecar_of(kind)); }

std::optional<fs::path> InstalledServerPrograms::find(ai::ServerKind kind) {
  return find_sidecar(folders_, sidecar_of(kind));
}

// Only the sentence is passed on; the transient flag is dropped, so a probe that timed out looks
// like any other failure to the manager.
std::expected<fs::path, std::string> InstalledServerPrograms::require(ai::ServerKind kind) {
  auto program = require_sidecar(cache_, folders_, sidecar_of(kind));
  if (!program) return std::unexpected(program.error().message);
  return *program;
}

struct LocalServers::Running {
  FileRemover pid_file;   // declared first: removed after the process has gone
  ServerProcess process;  // ended when the record is dropped
  std::string key;        // the arguments joined with U+0001
  std::optional<std::string> api_key;
  Instant last_used;
  // Shared with the leases, so that the counter can outlive this record when a server is dropped
  // while a lease is still out.
  std::shared_ptr<std::atomic<std::uint32_t>> users =
      std::make_shared<std::atomic<std::uint32_t>>(0);
  std::uint16_t port = 0;

  // Called only with the slot lock held. A count of zero read under that lock therefore cannot be
  // raised by a new lease before the server is stopped.
  ai::ServerLease lease() const { return ai::ServerLease(base_url(port), api_key, users); }
};

struct LocalServers::Slot {
  explicit Slot(ai::ServerKind k) : kind(k) {}
  const ai::ServerKind kind;
  FairLock lock;  // guards the members below; held across a whole start
  std::unique_ptr<Running> running;
  // Oldest first, since entries are appended under the lock; pruning can stop at the first one
  // still inside the window.
  std::deque<Instant> failures;  // failed starts of the restart window
};

// May end up without the lock, so a caller passing live tokens has to check owns() before touching
// the slot. The stop functions pass empty tokens and rely on those not asking to give up.
class LocalServers::SlotGuard {
 public:
  SlotGuard(Slot& slot, const util::CancelToken& cancel, const std::stop_token& stop)
      : slot_(slot), owns_(slot.lock.lock(cancel, stop)) {}
  ~SlotGuard() {
    if (owns_) slot_.lock.unlock();
  }
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;
  bool owns() const { return owns_; }

 private:
  Slot& slot_;
  bool owns_;
};

LocalServers::LocalServers(fs::path data_dir, const platform::InstanceLock& /*lock*/,
                           ServerPrograms& programs, const util::Clock& clock, ServerLimits limits)
    : data_dir_(std::move(data_dir)),
      programs_(programs),
      clock_(clock),
      limits_(limits),
      speech_(std::make_unique<Slot>(ai::ServerKind::whisper_server)),
      language_(std::make_unique<Slot>(ai::ServerKind::llama_server)) {
  // A kind whose program is not found is skipped, since end_recorded_server needs the program's
  // path to compare with.
  for (ai::ServerKind kind : {ai::ServerKind::llama_server, ai::ServerKind::whisper_server}) {
    fs::path pid_file = server_pid_file(data_dir_, server_program_name(kind));
    if (auto program = programs_.find(kind)) end_recorded_server(pid_file, *program);
  }
}

// The stop request comes first: a start in progress holds its slot lock for its whole health wait,
// and stop_all_servers would otherwise sit behind it for up to ready_within.
LocalServers::~LocalServers() {
  end_pending_starts();
  stop_all_servers();
}

LocalServers::Slot& LocalServers::slot_of(ai::ServerKind kind) {
  return kind == ai::ServerKind::whisper_server ? *speech_ : *language_;
}

bool LocalServers::stopping(const util::CancelToken& cancel) const {
  return cancel.cancelled() || stop_.stop_requested();
}

std::expected<ai::ServerLease, std::string> LocalServers::ensure_server(
    const ai::ServerSpec& wanted, const util::CancelToken& cancel) {
  Slot& slot = slot_of(wanted.kind);
  // Held until the lease has been made, so the idle pass cannot stop the server between finding it
  // and counting its new user.
  SlotGuard guard(slot, cancel, stop_.get_token());
  if (!guard.owns()) return std::unexpected(std::string(kCancelled));
  return ensure_locked(slot, wanted, cancel);
}

std::expected<ai::ServerLease, std::string> LocalServers::ensure_locked(
    Slot& slot, const ai::ServerSpec& wanted, const util::CancelToken& cancel) {
  std::string_view name = server_program_name(wanted.kind);
  std::string key;
  for (std::size_t i = 0; i < wanted.args.size(); ++i) {
    // The separator keeps different lists apart: without it {"ab", "c"} and {"a", "bc"} would both
    // give "abc". Order matters too. Host, port and key file are left out because start adds them
    // later and the port changes with each start.
    if (i > 0) key += '\x01';
    key += wanted.args[i];
  }
  Instant now = clock_.steady_now();
  if (slot.running) {
    auto exited = slot.running->process.try_wait();
    // try_wait has three outcomes: no exit yet means alive, an exit status means it stopped by
    // itself, and an error counts as neither. On an error the server is replaced without adding a
    // failure.
    bool alive = exited && !*exited;
    if (alive && slot.running->key == key) {
      slot.running->last_used = now;
      return slot.running->lease();
    }
    // The slot lock stays held during this wait, so no new leases are given out and the count can
    // only fall. False covers both timeout and cancel, which the next check tells apart.
    if (alive && !wait_until_unused(*slot.running, cancel)) {
      if (stopping(cancel)) return std::unexpected(std::string(kCancelled));
      return std::unexpected(
          fmt::format("{} is busy with another request. Try again in a moment.", name));
    }
    // The wait may have lasted minutes: failed starts count from now.
    now = clock_.steady_now();
    // A server that stopped by itself counts as a failed start; a switch to
    // other arguments does not.
    if (exited && *exited) slot.failures.push_back(now);
    // Must come before the new start. Both records name the same pid file, and dropping the old
    // one later would delete the file just written for the new process.
    slot.running.reset();
  }
  // With a 60 second window and failures at 0, 20 and 50, a call at 55 still counts three and is
  // refused; at 60 the first one drops out and the start goes ahead.
  while (!slot.failures.empty() && now - slot.failures.front() >= limits_.restart_window)
    slot.failures.pop_front();
  if (slot.failures.size() >= limits_.max_failures) {
    return std::unexpected(fmt::format(
        "{} keeps stopping right after it starts. Check the log in the Quillory data folder.",
        name));
  }
  // A failure is recorded with the time taken before the start: one that began at 0 and failed at
  // 20 leaves a 60 second window at 60, not 80.
  auto started = start(wanted, key, cancel);
  if (!started) {
    // A program that never ran (missing, blocked, no port) has not stopped.
    if (started.error().ran && !stopping(cancel)) slot.failures.push_back(now);
    return std::unexpected(std::move(started.error().sentence));
  }
  slot.running = std::move(*started);
  // The record was stamped before the health wait; stamping it again keeps the startup time from
  // counting as idle time.
  slot.running->last_used = clock_.steady_now();
  return slot.running->lease();
}

bool LocalServers::wait_until_unused(Running& server, const util::CancelToken& cancel) {
  Instant until = clock_.steady_now() + limits_.busy_wait;
  while (server.users->load() > 0) {
    auto exited = server.process.try_wait();
    // Leases on a server that has exited hold nothing up, so the restart may go on although the
    // count is above zero.
    if (exited && *exited) return true;
    if (stopping(cancel) || clock_.steady_now() >= until) return false;
    // A stop request ends the sleep early; a cancel is noticed only after the pause, 250 ms by
    // default.
    clock_.sleep_for(limits_.health_poll, stop_.get_token());
  }
  return true;
}

namespace {

// A start that ended before the program ran.
std::unexpected<ServerStartFailure> never_ran(std::string sentence) {
  return std::unexpected(ServerStartFailure{std::move(sentence), false});
}

}  // namespace

std::expected<std::unique_ptr<LocalServers::Running>, ServerStartFailure> LocalServers::start(
    const ai::ServerSpec& wanted, const std::string& key, const util::CancelToken& cancel) {
  std::string_view name = server_program_name(wanted.kind);
  auto program = programs_.require(wanted.kind);
  if (!program) return never_ran(program.error());
  auto port = free_local_port();
  if (!port) return never_ran("no free network port: " + port.error());
  std::optional<std::string> api_key;
  // Made anew for each start and handed out with each lease of that server; other specs get leases
  // without a key.
  if (wanted.key == ai::ServerKey::fresh) api_key = util::random_uuid();

  std::error_code ec;
  fs::create_directories(data_dir_ / "logs", ec);  // a failure shows when the log opens
  fs::path log_file = data_dir_ / "logs" / fmt::format("{}.log", name);
  if (auto opened = open_log_file(log_file); !opened) return never_ran(opened.error());

  std::vector<std::string> args(wanted.args.begin(), wanted.args.end());
  args.insert(args.end(), {"--host", std::string(kHost), "--port", std::to_string(*port)});
  FileRemover key_file;  // the server has read its key once it is ready
  if (api_key) {
    auto path = write_key_file(data_dir_ / "servers", name, *api_key);
    if (!path) return never_ran(path.error());
    key_file = FileRemover(*path);
    args.insert(args.end(), {"--api-key-file", path->string()});
  }

  auto process = ServerProcess::start(*program, args, log_file);
  if (!process)
    return never_ran(fmt::format("could not start {}: {}", name, process.error().message()));
  fs::path pid_file = server_pid_file(data_dir_, name);
  // The record lets a later run end this server if it is left over. Without it the server still
  // works, so a failure here is only logged.
  if (auto recorded = write_server_pid_file(pid_file, process->pid()); !recorded) {
    util::get_logger(kLogTarget)
        ->warn("could not record the {} process: {}", name, recorded.error());
  }
  // Built before the health wait so that a failure there drops the record, which ends the process
  // and then removes the pid file. `users` keeps its default, a fresh counter at zero.
  auto running = std::make_unique<Running>(Running{.pid_file = FileRemover(pid_file),
                                                   .process = std::move(*process),
                                                   .key = key,
                                                   .api_key = api_key,
                                                   .last_used = clock_.steady_now(),
                                                   .port = *port});
  // base_url ends with the port, so ready_path has to begin with a slash.
  auto ready = wait_ready(*running, name, base_url(*port) + wanted.ready_path, log_file, cancel);
  // Dropping the record ends the process.
  if (!ready) return std::unexpected(ServerStartFailure{std::move(ready.error()), true});
  return running;
}

std::expected<void, std::string> LocalServers::wait_ready(Running& server, std::string_view name,
                                                          const std::string& health_url,
                                                          const fs::path& log_file,
                                                          const util::CancelToken& cancel) {
  std::unique_ptr<net::HttpClient> client;
  try {
    client = net::new_http_client(
        net::HttpLimits{.connect = limits_.health_request, .silence = limits_.health_request});
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // Joins the caller's cancel and the manager's stop into one token, so either can cut off a
  // health request in flight.
  util::CancelToken stop_or_cancel([this, &cancel] { return stopping(cancel); });
  Instant t0 = clock_.steady_now();
  for (;;) {
    // Looked at before each request, so a server that died is reported with its exit status
    // instead of being polled until the time limit.
    if (auto exited = server.process.try_wait(); exited && *exited) {
      // What the server printed stays in its log; the user gets where it is.
      util::get_logger(kLogTarget)
          ->warn("{} exited during startup: {}", name, read_log_tail(log_file));
      return std::unexpected(
          fmt::format("{} exited during startup ({}). Its log is logs/{}.log in the data folder.",
                      name, exit_status_text(**exited), name));
    }
    if (stopping(cancel)) return std::unexpected(std::string(kCancelled));
    // The request carries no key, so ready_path must be one the server answers with 2xx without
    // it. A failed request is normal while the server is loading and only leads to another try.
    auto reply = client->send(net::HttpRequest{.url = health_url}, stop_or_cancel);
    if (reply && reply->success()) return {};
    if (clock_.steady_now() - t0 > limits_.ready_within) {
      server.process.kill_and_wait();
      return std::unexpected(fmt::format("{} did not become ready within {} seconds.", name,
                                         limits_.ready_within.count()));
    }
    clock_.sleep_for(limits_.health_poll, stop_.get_token());
  }
}

void LocalServers::stop_idle_servers(std::chrono::seconds longest_idle) {
  for (Slot* slot : {speech_.get(), language_.get()}) {
    SlotGuard guard(*slot, {}, {});
    // last_used is the time of the last lease handed out, not of its end. With a limit of 600
    // seconds, a lease given at 0 and returned at 590 lets a pass at 600 stop the server.
    if (!slot->running || slot->running->users->load() > 0 ||
        clock_.steady_now() - slot->running->last_used < longest_idle) {
      continue;
    }
    // Declared after the guard and so destroyed before it: the pid file is gone before the lock
    // opens and another start can write the same path.
    std::unique_ptr<Running> server = std::move(slot->running);
    server->process.kill_and_wait();
    util::get_logger(kLogTarget)->info("stopped idle AI server on port {}", server->port);
  }
}

// Sleeps on the caller's token, not on the manager's own stop, so end_pending_starts does not end
// this loop. It must have returned before the manager is destroyed.
void LocalServers::run_server_supervisor(std::stop_token stop) {
  // Sleep, then one pass; a pass that waits for a slot delays the next one.
  while (clock_.sleep_for(limits_.supervise_every, stop)) stop_idle_servers(limits_.idle_stop);
}

// Stops servers even when leases are out. It waits for each slot without a way to give up, so
// calling end_pending_starts first keeps it from waiting out a slow start.
void LocalServers::stop_all_servers() {
  for (Slot* slot : {speech_.get(), language_.get()}) {
    SlotGuard guard(*slot, {}, {});
    std::unique_ptr<Running> server = std::move(slot->running);
    if (server) server->process.kill_and_wait();
  }
}

std::expected<std::uint16_t, std::string> free_local_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(util::errno_text(errno));
  FdCloser closer{fd};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port at bind; getsockname then reads which one it was.
  // The closer releases it on return so that the server can bind it.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(util::errno_text(errno));
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(util::errno_text(errno));
  return ntohs(address.sin_port);
}

std::string read_log_tail(const fs::path& log_file) {
  auto text = util::read_file_bytes(log_file);
  if (!text || !util::unicode::is_valid_utf8(*text)) return {};
  std::vector<std::string_view> lines;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Only a "\r" before a newline belongs to the line end; one at the end of an unfinished last
    // line is kept.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A final newline adds no empty line: "a\nb\n" gives two lines. Blank lines in between do
    // count towards the three.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string tail;
  // Five lines a to e give first = 2 and the tail "c | d | e"; with three or fewer, all are kept.
  std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += " | ";
    tail += lines[i];
  }
  return tail;
}

}  // namespace quillory::sidecar
