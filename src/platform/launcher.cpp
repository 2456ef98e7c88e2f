#include "platform/launcher.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace quillory::platform {
namespace {

// ChildProcess::spawn takes the program path as given, so PATH is searched
// here: the first executable regular file wins, empty entries are skipped.
std::optional<std::filesystem::path> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> XdgOpenLauncher::open_url(std::string_view url) {
  const auto program = find_in_path("xdg-open");
  if (!program) return std::unexpected(std::string("xdg-open was not found"));
  const std::vector<std::string> args{std::string(url)};
  // Output goes nowhere: a pipe nobody reads could stall the opener.
  auto child = ChildProcess::spawn(*program, args, {.log_file = "/dev/null"});
  if (!child) return std::unexpected(child.error().message());
  // Waiting is the reaper thread's job; the command returns at once.
  std::thread([process = std::move(*child)]() mutable { (void)process.wait(); }).detach();
  return {};
}

}  // namespace quillory::platform
