/*
 * Sets up a private WordPress site with its own MariaDB and PHP web server, all in one folder, and
 * takes it down again. The constructor does everything in sequence: database, copy of the
 * WordPress tree, configuration, install, web server. Short steps go through run(), which waits
 * for them to finish, while the two servers are spawned and then polled by wait_until(). The port,
 * the database password and the socket path tie the steps together. A step that fails throws with
 * the end of its log.
 */
#include "peers/local_wordpress.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "net/http.hpp"
#include "util/uuid.hpp"

namespace quillory::peers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kWordPressTree = "/usr/share/wordpress";
// The limit holds for each wait separately, not for the whole set-up.
constexpr auto kReadyWithin = 60s;

std::string user_name() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "root";
}

// Two UUIDs without hyphens give 64 hex digits. With no quotes or backslashes among them, the text
// can stand in the quoted SQL and PHP strings below without escaping.
std::string secret() {
  std::string text = util::random_uuid() + util::random_uuid();
  std::erase(text, '-');
  return text;
}

// A loopback port nobody listens on right now.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("wordpress: no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port field stays 0, which makes the kernel choose a free port at bind(); getsockname()
  // then reads back which one it was.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  // Closed before the check so that the failure path doesn't leak the descriptor. Only the number
  // is kept, and nothing holds the port until start_server() has PHP bind it.
  close(fd);
  if (!ok) throw std::runtime_error("wordpress: no free port");
  return ntohs(address.sin_port);
}

std::string log_tail(const fs::path& log) {
  std::string text = quillory::testing::read_file(log);
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// argv must not be empty: its first entry is the program to start and the rest become its
// arguments.
platform::ChildProcess spawn(const std::string& step, const std::vector<std::string>& argv,
                             const fs::path& log) {
  std::span<const std::string> args(argv.begin() + 1, argv.end());  // argv[0] is the program's
  auto child = platform::ChildProcess::spawn(argv.front(), args, {.log_file = log});
  if (!child)
    throw std::runtime_error("wordpress: cannot start " + step + ": " + child.error().message());
  return std::move(*child);
}

// Polls `ready` every 50 ms until it holds; throws naming `step` when it
// does not within the limit or `child` ended first.
void wait_until(const std::string& step, platform::ChildProcess& child, const fs::path& log,
                const std::function<bool()>& ready) {
  // ready() is asked before the child and the clock are looked at, so it gets at least one try.
  // The limit is checked between tries, so a slow try can run past it.
  auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
  while (!ready()) {
    auto ended = child.try_wait();
    // Three cases end the wait: the child's state can't be read, it has already ended, or the time
    // is up. The log is quoted because it usually tells why.
    if (!ended || *ended || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("wordpress: " + step + " did not come up:\n" + log_tail(log));
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

// The order matters. The port must be known before write_config() puts the site's address into the
// file, and the password before start_database() creates the user with it. The copy must exist
// before the configuration is written into it, and install() needs both the database and that
// file.
LocalWordPress::LocalWordPress() {
  port_ = free_port();
  db_password_ = secret();
  start_database();
  std::error_code ec;
  fs::copy(kWordPressTree, path("docroot"), fs::copy_options::recursive, ec);  // links followed
  if (ec) throw std::runtime_error("wordpress: cannot copy the WordPress tree: " + ec.message());
  write_config();
  install();
  start_server();
}

LocalWordPress::~LocalWordPress() {
  // The web server goes first, as its PHP code uses the database. The whole group is killed
  // because PHP runs with several worker processes, and wait() then collects the child. A server
  // that never started is skipped.
  for (auto* child : {&server_, &database_}) {
    if (!*child) continue;
    (void)(*child)->kill_group();
    (void)(*child)->wait();
  }
}

std::string LocalWordPress::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

// The step also names the log file, so steps need distinct names to keep their logs apart. There
// is no time limit here, unlike in wait_until().
void LocalWordPress::run(const std::string& step, const std::vector<std::string>& argv) {
  fs::path log = path(step + ".log");
  auto child = spawn(step, argv, log);
  auto status = child.wait();
  if (!status || !status->success())
    throw std::runtime_error("wordpress: " + step + " failed:\n" + log_tail(log));
}

void LocalWordPress::start_database() {
  // Small log and buffer sizes keep the data folder at a few MB and the start quick.
  const std::vector<std::string> sizes = {"--innodb-log-file-size=4M",
                                          "--innodb-buffer-pool-size=16M"};
  std::string datadir = "--datadir=" + path("db").string();
  std::string user = "--user=" + user_name();
  // Temporary tables in a folder of this site's own, not the shared /tmp: a
  // set-up once failed there deleting a temporary table file that was gone.
  fs::create_directories(path("tmp"));
  std::string tmpdir = "--tmpdir=" + path("tmp").string();
  // "--no-defaults" has to be the first option for MariaDB's programs to accept it; it keeps the
  // machine's own configuration files out.
  std::vector<std::string> init = {"/usr/bin/mariadb-install-db",
                                   "--no-defaults",
                                   datadir,
                                   tmpdir,
                                   user,
                                   "--skip-name-resolve",
                                   "--auth-root-authentication-method=socket",
                                   "--skip-test-db"};
  init.insert(init.end(), sizes.begin(), sizes.end());
  run("mariadb-install-db", init);

  std::string socket = path("mysqld.sock").string();
  // With networking off the server is reached only through its socket file, so it needs no port
  // and can't clash with another database on the machine.
  std::vector<std::string> server = {"/usr/sbin/mariadbd",
                                     "--no-defaults",
                                     datadir,
                                     tmpdir,
                                     user,
                                     "--socket=" + socket,
                                     "--pid-file=" + path("mysqld.pid").string(),
                                     "--skip-networking",
                                     "--log-error=" + path("mysqld.err").string()};
  server.insert(server.end(), sizes.begin(), sizes.end());
  database_ = spawn("mariadbd", server, path("mariadbd.log"));
  std::vector<std::string> ping = {
      "/usr/bin/mariadb-admin", "--no-defaults", "-S", socket, "-uroot", "ping"};
  // The log watched is the server's own error log, not the file that takes its output, since
  // start-up errors are written there. A ping that fails just means another try.
  wait_until("mariadbd", *database_, path("mysqld.err"), [&] {
    auto status = spawn("ping", ping, path("ping.log")).wait();
    return status && status->success();
  });
  // Runs only once the ping has succeeded. The names and the password must match those that
  // write_config() puts into the file.
  run("database", {"/usr/bin/mariadb", "--no-defaults", "-S", socket, "-uroot", "-e",
                   fmt::format("CREATE DATABASE wordpress; CREATE USER 'wordpress'@'localhost' "
                               "IDENTIFIED BY '{}'; GRANT ALL ON wordpress.* TO "
                               "'wordpress'@'localhost';",
                               db_password_)});
}

void LocalWordPress::write_config() {
  // The host has the form "localhost:" plus the socket path, which WordPress reads as a socket
  // connection. Blocking external requests, updates and cron keeps the site from acting on its own
  // during a test. fmt reads braces as placeholders, so a literal brace added to this text would
  // have to be doubled.
  std::string config = fmt::format(
      "<?php\n"
      "define('DB_NAME', 'wordpress');\n"
      "define('DB_USER', 'wordpress');\n"
      "define('DB_PASSWORD', '{}');\n"
      "define('DB_HOST', 'localhost:{}');\n"
      "define('DB_CHARSET', 'utf8mb4');\n"
      "define('DB_COLLATE', '');\n"
      "$table_prefix = 'wp_';\n"
      "define('WP_HOME', '{}');\n"
      "define('WP_SITEURL', '{}');\n"
      // Without it WordPress refuses application passwords over plain http.
      "define('WP_ENVIRONMENT_TYPE', 'local');\n"
      "define('WP_HTTP_BLOCK_EXTERNAL', true);\n"
      "define('AUTOMATIC_UPDATER_DISABLED', true);\n"
      "define('DISABLE_WP_CRON', true);\n"
      "define('WP_DEBUG', true);\n"
      "define('WP_DEBUG_DISPLAY', false);\n"
      "define('WP_DEBUG_LOG', '{}');\n",
      db_password_, path("mysqld.sock").string(), base_url(), base_url(),
      path("debug.log").string());
  for (const char* key : {"AUTH_KEY", "SECURE_AUTH_KEY", "LOGGED_IN_KEY", "NONCE_KEY", "AUTH_SALT",
                          "SECURE_AUTH_SALT", "LOGGED_IN_SALT", "NONCE_SALT"}) {
    // Each of the eight constants gets a fresh value, so cookies from one site don't hold on
    // another.
    config += fmt::format("define('{}', '{}');\n", key, secret());
  }
  // wp-settings.php loads WordPress with the constants defined so far, so it must stay the last
  // line.
  config +=
      "if (!defined('ABSPATH')) define('ABSPATH', __DIR__ . '/');\n"
      "require_once ABSPATH . 'wp-settings.php';\n";
  quillory::testing::write_file(path("docroot/wp-config.php"), config);
}

void LocalWordPress::install() {
  fs::path out = path("passwords.json");
  run("install", {"/usr/bin/php", QUILLORY_WORDPRESS_SCRIPTS "/install.php",
                  path("docroot").string(), out.string()});
  auto passwords = nlohmann::json::parse(quillory::testing::read_file(out), nullptr, false);
  // The object test comes first because looking up a key in another kind of JSON value would
  // throw. In an object, a missing key is added as null and then fails the string test.
  if (!passwords.is_object() || !passwords["admin"].is_string() ||
      !passwords["subscriber"].is_string()) {
    throw std::runtime_error("wordpress: the install wrote no passwords");
  }
  admin_password_ = passwords["admin"];
  subscriber_password_ = passwords["subscriber"];
}

void LocalWordPress::start_server() {
  // env sets the variable and then becomes PHP itself, so the child watched and killed is the web
  // server. Several workers let the site answer a request that it makes to itself while handling
  // another.
  server_ = spawn("php-server",
                  {"/usr/bin/env", "PHP_CLI_SERVER_WORKERS=4", "/usr/bin/php", "-S",
                   fmt::format("127.0.0.1:{}", port_), "-t", path("docroot").string(),
                   QUILLORY_WORDPRESS_SCRIPTS "/router.php"},
                  path("php-server.log"));
  auto client = net::new_http_client({.connect = 1s, .silence = 10s});
  // A 200 from the REST root shows that PHP, the configuration and the database work together,
  // which an open port alone wouldn't.
  wait_until("the WordPress server", *server_, path("php-server.log"), [&] {
    auto reply = client->send({.url = base_url() + "/wp-json/"}, {});
    return reply && reply->status == 200;
  });
}

}  // namespace quillory::peers
