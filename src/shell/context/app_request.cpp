/*
 * Maps a request path to an embedded file and builds the full response from it. match_request
 * picks the asset, expand_stream unpacks it, and the asset's key then settles the content type and
 * whether a policy header is added. Either failure passes through logged, which writes the error
 * and hands it back for the caller.
 */
#include "shell/context/app_request.hpp"

#include <array>
#include <string>

#include "shell/context/content_type.hpp"
#include "shell/context/page_policy.hpp"
#include "shell/context/request_path.hpp"
#include "util/log.hpp"

namespace quillory::shell {
namespace {

// For "editor" the keys tried are "/editor", "/editor.html", "/editor/index.html" and
// "/index.html". The last does not depend on the path, so null means the front end has no index
// page.
const EmbeddedAsset* match_request(const EmbeddedFrontEnd& front_end, const std::string& path) {
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html",
                                                 "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    if (const auto* asset = front_end.find(key)) return asset;
  }
  return nullptr;
}

AppError logged(AppError error) {
  util::get_logger("quillory_lib::shell")->error("page request failed: {}", error.message());
  return error;
}

}  // namespace

std::expected<Response, AppError> serve_app_request(const EmbeddedFrontEnd& front_end,
                                                    std::string_view configured_policy,
                                                    std::string_view request_path) {
  const auto* asset = match_request(front_end, app_request_path(request_path));
  if (!asset) {
    return std::unexpected(
        logged(AppError::not_found("no embedded file for \"" + std::string(request_path) + "\"")));
  }
  auto body = expand_stream(asset->stream);
  if (!body) {
    return std::unexpected(
        logged(AppError::internal("\"" + std::string(asset->key) + "\": " + body.error())));
  }
  Response response;
  // Must run before the body is moved into the response, because the type is taken from its bytes.
  response.content_type = std::string(content_type_of(asset->key, *body));
  if (asset->key.ends_with(".html")) {
    response.headers.emplace_back(
        "Content-Security-Policy",
        page_security_policy(configured_policy, front_end.script_file_hashes,
                             front_end.page_hashes(asset->key)));
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace quillory::shell
