// Which addresses belong to the app itself: the app scheme's origin
// ("quillory://localhost"), and in a developer build also the development
// server's origin. The bridge answers only pages at these addresses, and
// the navigation policy keeps only these in the window.
//
// An address belongs when it starts with the origin exactly (scheme, host,
// no user, no port but the origin's own) followed by its end, "/", "?" or
// "#"; nothing is decoded or folded, so look-alikes ("quillory://localhost.
// other", "quillory://user@localhost", "QUILLORY://localhost") never do.
// Immutable; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context/app_config.hpp"

namespace quillory::shell {

class AppOrigin {
 public:
  // The app scheme's origin, plus the origin of `dev_url` in a developer build.
  static AppOrigin of_build(BuildKind kind, const std::optional<std::string>& dev_url);

  bool contains(std::string_view address) const;

 private:
  std::vector<std::string> origins_;  // "scheme://host[:port]", no final "/"
};

}  // namespace quillory::shell
