#include "db/pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "util/log.hpp"

namespace quillory::db {

using SteadyTime = std::chrono::steady_clock::time_point;

class PoolState : public std::enable_shared_from_this<PoolState> {
 public:
  PoolState(std::filesystem::path file, PoolSettings settings,
            std::shared_ptr<const util::Clock> clock)
      : file_(std::move(file)), settings_(settings), clock_(std::move(clock)) {}

  std::expected<PooledConnection, AppError> acquire();
  void release(Connection connection, SteadyTime opened_at);
  const util::Clock& clock() const { return *clock_; }
  PoolStats stats() const;

 private:
  struct Idle {
    Connection connection;
    SteadyTime opened_at;
    SteadyTime idle_since;
  };

  bool expired(const Idle& idle, SteadyTime now) const {
    return now - idle.idle_since >= settings_.idle_timeout ||
           now - idle.opened_at >= settings_.max_lifetime;
  }
  // Waits for this caller's turn; then takes an idle connection (filled in
  // `taken`) or a slot for a new one (`taken` left empty). Expired idle
  // connections are moved to `closing`, still counted as open, so the caller
  // closes them outside the lock.
  std::expected<void, AppError> wait_turn(std::optional<Idle>& taken, std::vector<Idle>& closing);
  std::expected<PooledConnection, AppError> open_new();
  void give_back_slot();

  const std::filesystem::path file_;
  const PoolSettings settings_;
  const std::shared_ptr<const util::Clock> clock_;

  mutable std::mutex mu_;  // guards the members below
  std::condition_variable cv_;
  std::vector<Idle> idle_;           // most recently returned last
  std::deque<std::uint64_t> queue_;  // tickets of waiting callers, arrival order
  std::uint64_t next_ticket_ = 0;
  std::size_t open_ = 0;  // idle plus leased plus being opened
  std::uint64_t opened_total_ = 0;
};

namespace {

std::shared_ptr<spdlog::logger> pool_log() { return util::get_logger("quillory_lib::db::pool"); }

// A connection fit for reuse: no transaction left open and a trivial query
// answers.
bool healthy(Connection& connection) {
  if (connection.in_transaction()) return false;
  auto stmt = connection.prepare("SELECT 1");
  return stmt && stmt->run().has_value();
}

}  // namespace

std::expected<void, AppError> PoolState::wait_turn(std::optional<Idle>& taken,
                                                   std::vector<Idle>& closing) {
  // The wait is real time: it bounds how long a caller blocks, whatever
  // clock the pool was given for ages and stamps.
  const auto deadline = std::chrono::steady_clock::now() + settings_.acquire_timeout;
  std::unique_lock lock(mu_);
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  const bool ready = cv_.wait_until(lock, deadline, [&] {
    return queue_.front() == ticket && (!idle_.empty() || open_ < settings_.max_connections);
  });
  if (!ready) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    cv_.notify_all();  // the next in line may now be at the front
    return std::unexpected(
        AppError::internal(fmt::format("timed out after {} ms waiting for a database connection",
                                       settings_.acquire_timeout.count())));
  }
  queue_.pop_front();
  const SteadyTime now = clock_->steady_now();
  auto keep_end = std::stable_partition(idle_.begin(), idle_.end(),
                                        [&](const Idle& i) { return !expired(i, now); });
  for (auto it = keep_end; it != idle_.end(); ++it) closing.push_back(std::move(*it));
  idle_.erase(keep_end, idle_.end());
  if (!idle_.empty()) {
    taken = std::move(idle_.back());
    idle_.pop_back();
  } else if (closing.empty()) {
    ++open_;  // a slot for a connection opened outside the lock
  }           // else the new connection reuses the slot of an expired one
  cv_.notify_all();
  return {};
}

void PoolState::give_back_slot() {
  std::lock_guard lock(mu_);
  --open_;
  cv_.notify_all();
}

std::expected<PooledConnection, AppError> PoolState::open_new() {
  auto connection = Connection::open(file_, settings_.busy_timeout);
  if (!connection) {
    give_back_slot();
    return std::unexpected(connection.error());
  }
  {
    std::lock_guard lock(mu_);
    ++opened_total_;
  }
  return PooledConnection(shared_from_this(), std::move(*connection), clock_->steady_now());
}

std::expected<PooledConnection, AppError> PoolState::acquire() {
  const auto started = std::chrono::steady_clock::now();
  std::optional<Idle> taken;
  std::vector<Idle> closing;
  auto turn = wait_turn(taken, closing);
  if (!turn) return std::unexpected(turn.error());
  // Expired connections close before their slots are freed, so no more than
  // the maximum are ever open.
  std::size_t freed = closing.size();
  closing.clear();
  if (!taken && freed > 0) --freed;
  if (freed > 0) {
    std::lock_guard lock(mu_);
    open_ -= freed;
    cv_.notify_all();
  }

  const auto waited = std::chrono::steady_clock::now() - started;
  if (waited > settings_.slow_acquire) {
    pool_log()->warn("waited {} ms for a database connection",
                     std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
  }
  if (taken) {
    if (healthy(taken->connection)) {
      return PooledConnection(shared_from_this(), std::move(taken->connection), taken->opened_at);
    }
    // A broken connection is closed and replaced within the same slot.
    taken.reset();
  }
  return open_new();
}

void PoolState::release(Connection connection, SteadyTime opened_at) {
  if (connection.in_transaction()) (void)connection.execute_script("ROLLBACK");
  const SteadyTime now = clock_->steady_now();
  if (connection.in_transaction() || now - opened_at >= settings_.max_lifetime) {
    // Closed before its slot is freed, so no more than the maximum are ever open.
    { Connection closing = std::move(connection); }
    give_back_slot();
    return;
  }
  std::lock_guard lock(mu_);
  idle_.push_back(Idle{std::move(connection), opened_at, now});
  cv_.notify_all();
}

PoolStats PoolState::stats() const {
  std::lock_guard lock(mu_);
  return PoolStats{
      .open = open_, .idle = idle_.size(), .waiting = queue_.size(), .opened_total = opened_total_};
}

void PooledConnection::give_back() noexcept {
  if (pool_ && connection_) pool_->release(std::move(*connection_), opened_at_);
  pool_.reset();
  connection_.reset();
}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    connection_ = std::move(other.connection_);
    opened_at_ = other.opened_at_;
  }
  return *this;
}

std::expected<Pool, AppError> Pool::open(const std::filesystem::path& file, PoolSettings settings,
                                         std::shared_ptr<const util::Clock> clock) {
  if (!clock) clock = std::make_shared<util::SystemClock>();
  auto state = std::make_shared<PoolState>(file, settings, std::move(clock));
  auto first = state->acquire();
  if (!first) return std::unexpected(first.error());
  return Pool(std::move(state));
}

std::expected<PooledConnection, AppError> Pool::acquire() const { return state_->acquire(); }

const util::Clock& Pool::clock() const { return state_->clock(); }

PoolStats Pool::stats() const { return state_->stats(); }

}  // namespace quillory::db
