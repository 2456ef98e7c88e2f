/*
 * Cuts the app root, and a developer build's server address, down to bare origins once, then tests
 * addresses by plain prefix comparison against that list.
 */
#include "shell/app_origin.hpp"

#include "shell/schemes.hpp"

namespace quillory::shell {

namespace {

// "http://localhost:1420/" → "http://localhost:1420".
std::string origin_of(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::string(address);
  // The search starts past "://", so those slashes are not taken for the path; with nothing after
  // the host, npos makes substr keep the rest whole.
  const auto path = address.find_first_of("/?#", scheme_end + 3);
  return std::string(address.substr(0, path));
}

}  // namespace

AppOrigin AppOrigin::of_build(BuildKind kind, const std::optional<std::string>& dev_url) {
  AppOrigin origin;
  origin.origins_.push_back(origin_of(kAppRoot));
  if (kind == BuildKind::developer && dev_url) origin.origins_.push_back(origin_of(*dev_url));
  return origin;
}

bool AppOrigin::contains(std::string_view address) const {
  for (const std::string& origin : origins_) {
    if (!address.starts_with(origin)) continue;
    const auto rest = address.substr(origin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
      return true;
    }
  }
  return false;
}

}  // namespace quillory::shell
