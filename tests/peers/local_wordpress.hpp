// A real WordPress on 127.0.0.1 for tests, in a throw-away folder: Debian's
// WordPress tree copied in with our own wp-config.php, MariaDB as a child
// process on a Unix socket there (no TCP), installed by a PHP script before
// PHP's built-in server starts on a free loopback port. An Administrator
// ("admin", display name "Ada Admin") and a Subscriber ("reader") each have
// an application password.
//
// The constructor returns once the REST interface answers and throws
// std::runtime_error naming the step (and the tail of its log) otherwise;
// the destructor ends both servers' process groups and removes the folder.
// Start one per test binary: it takes a few seconds. Not thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace quillory::peers {

class LocalWordPress {
 public:
  LocalWordPress();
  ~LocalWordPress();
  LocalWordPress(const LocalWordPress&) = delete;
  LocalWordPress& operator=(const LocalWordPress&) = delete;

  // "http://127.0.0.1:<port>", the site address WordPress knows itself by.
  std::string base_url() const;
  // Application passwords as WordPress makes them (24 characters, no spaces).
  const std::string& admin_password() const { return admin_password_; }
  const std::string& subscriber_password() const { return subscriber_password_; }

  static constexpr const char* kAdmin = "admin";
  static constexpr const char* kAdminName = "Ada Admin";
  static constexpr const char* kSubscriber = "reader";

 private:
  std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }
  // Runs a program to its end; throws naming `step` when it fails.
  void run(const std::string& step, const std::vector<std::string>& argv);
  void start_database();
  void write_config();
  void install();
  void start_server();

  quillory::testing::TempDir dir_;
  int port_ = 0;
  std::string db_password_;
  std::string admin_password_;
  std::string subscriber_password_;
  std::optional<platform::ChildProcess> database_;
  std::optional<platform::ChildProcess> server_;
};

}  // namespace quillory::peers
