// The program's identity: its name, its version and the system and
// processor it was built for. The desktop configuration, the updater and
// the application information shown by the front end all read it here, so
// each layer above names the same program.
//
// Constants of the build: nothing is read at run time. Pure functions; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::app {

inline constexpr std::string_view kProductName = "Quillory";

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  std::string text() const;  // "0.9.13"
  auto operator<=>(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH" of decimal numbers without leading zeros (a lone "0"
// is fine); none for anything else, pre-release and build tags included.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// This build's version, 0.9.13.
SemanticVersion program_version();

// The operating system and processor names of the build target, as the
// updater's address and the application information carry them.
std::string_view build_target();  // "linux"
std::string_view build_arch();    // "x86_64" on this build

}  // namespace quillory::app
