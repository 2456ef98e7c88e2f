/*
 * Holds the version as text and parses it strictly into three numbers on request, while the build
 * target and processor are chosen by the preprocessor, so an unsupported platform fails to
 * compile.
 */
#include "app/identity.hpp"

#include <charconv>
#include <cstdlib>

#include "util/log.hpp"

namespace quillory::app {
namespace {

constexpr std::string_view kVersion = "0.9.13";

}  // namespace

std::string SemanticVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::uint32_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto end = i < 2 ? text.find('.') : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    const auto number = text.substr(0, end);
    if (number.empty() || (number.size() > 1 && number[0] == '0')) return std::nullopt;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), parts[i]);
    // The error code catches a number past 32 bits, such as 4294967296; the pointer check catches
    // trailing characters, as in "13a".
    if (ec != std::errc{} || ptr != number.data() + number.size()) return std::nullopt;
    // Skips the dot too, so "0.9.13" becomes "9.13" and then "13".
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

SemanticVersion program_version() {
  auto version = parse_semantic_version(kVersion);
  if (!version) {
    // A constant of the build; reaching this is a fault of the program itself.
    util::get_logger("quillory_lib::app")->critical("the built-in version is not valid");
    std::abort();
  }
  return *version;
}

std::string_view build_target() {
#if defined(__linux__)
  return "linux";
#else
#error "only Linux builds are supported"
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
#error "unknown processor"
#endif
}

}  // namespace quillory::app
