// Calls commands by name through the real command table and dispatcher, on
// a TestAppState, and reads the settings table behind them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "db/settings.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "jobs/queue.hpp"
#include "support/test_app_state.hpp"

namespace quillory::ipc {

inline void PrintTo(const Outcome& outcome, std::ostream* os) {
  *os << (outcome.ok ? "ok " : "error ") << outcome.json;
}

}  // namespace quillory::ipc

namespace quillory::commands {

// The error value of an AppError of that kind and message.
inline ipc::Outcome app_error(std::string_view kind, std::string_view message) {
  return ipc::Outcome::error_value(nlohmann::json{{"kind", kind}, {"message", message}}.dump());
}

class SettingCommandsTest : public ::testing::Test {
 protected:
  // The outcome of one call with this payload.
  ipc::Outcome call(std::string_view name, std::string args_json = "{}") {
    return ipc::invoke_blocking(dispatcher_, name, std::move(args_json), {.state = t_->state});
  }
  // The stored text, or "<none>".
  std::string stored(std::string_view key) {
    return db::read_setting(t_->state->queue->db(), key).value().value_or("<none>");
  }
  void store(std::string_view key, std::string_view text) {
    ASSERT_TRUE(db::write_setting(t_->state->queue->db(), key, text));
  }
  // Every byte of the database file and its write-ahead log.
  std::string database_bytes() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(t_->state->data_dir))
      if (entry.path().filename().string().starts_with("quillory.db"))
        all += testing::read_file(entry.path());
    return all;
  }

  std::unique_ptr<testing::TestAppState> t_ = testing::make_test_app_state();
  ipc::CommandPool pool_{8};
  ipc::Dispatcher dispatcher_{ipc::command_table(), pool_};
};

}  // namespace quillory::commands
