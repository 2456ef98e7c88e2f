/*
 * Turns a percent-encoded address into a file below the scope folder, or into a bare status with
 * an empty body. Scope and request are both made canonical before is_below compares them, so ".."
 * and symbolic links are resolved first.
 */
#include "shell/context/asset_request.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "shell/context/app_config.hpp"
#include "shell/context/content_type.hpp"
#include "shell/context/request_path.hpp"
#include "util/fsio.hpp"

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;

Response status_only(int status) { return Response{status, "text/plain", {}, {}}; }

// True when `path` has every component of `folder` and at least one more.
bool is_below(const fs::path& path, const fs::path& folder) {
  // With folder /d/projects, the path /d/projects-old/a differs at the second name and fails;
  // /d/projects itself matches fully but has nothing left over, so it fails too.
  auto [folder_end, path_at] = std::ranges::mismatch(folder, path);
  return folder_end == folder.end() && path_at != path.end();
}

}  // namespace

Response serve_asset_request(std::string_view request_path, const fs::path& data_dir) {
  const std::string decoded = percent_decode(request_path);
  if (decoded.find('\0') != std::string::npos) return status_only(403);
  const fs::path requested(decoded);
  const auto scope = asset_scope_folder(kAssetScope, data_dir);
  if (!requested.is_absolute() || !scope) return status_only(403);

  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(*scope, ec);
  if (ec) return status_only(403);
  // The weak form accepts names that do not exist, so a missing file inside the scope reaches the
  // 404 below instead of ending here as 403.
  const fs::path target = fs::weakly_canonical(requested, ec);
  if (ec || !is_below(target, folder)) return status_only(403);
  if (!fs::is_regular_file(target, ec)) return status_only(404);

  auto bytes = util::read_file_bytes(target);
  if (!bytes) return status_only(bytes.error().kind() == AppError::Kind::not_found ? 404 : 500);
  Response response;
  response.content_type = std::string(content_type_of(target.filename().string(), *bytes));
  response.body = std::move(*bytes);
  return response;
}

}  // namespace quillory::shell
