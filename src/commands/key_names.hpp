// The names under which the KeyStore keeps secrets: a provider's API key
// under the provider's id, a publishing target's secret under "wp-"
// followed by the target's id. The two share one name space, so no
// provider id may take the form of a target's name. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace quillory::commands {

inline constexpr std::string_view kTargetSecretPrefix = "wp-";

// Whether `name` has the form of a publishing target's secret name.
inline bool is_target_secret_name(std::string_view name) {
  return name.starts_with(kTargetSecretPrefix);
}

}  // namespace quillory::commands
