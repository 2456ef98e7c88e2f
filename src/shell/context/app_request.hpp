// Answers every request to the app's origin from the embedded front end.
// GTK-free: the desktop window's scheme handler and the browser test host
// both serve through it. Any thread; nothing is cached between requests.
#pragma once

#include <expected>
#include <string_view>

#include "error.hpp"
#include "shell/context/embedded_assets.hpp"
#include "shell/context/response.hpp"

namespace quillory::shell {

// The file a request names. The path is reduced by app_request_path; the
// first key that exists of "/" + path, "/" + path + ".html",
// "/" + path + "/index.html" and "/index.html" is served, and that key, not
// the request, decides the rest: its stream is expanded afresh, the type
// comes from the content, else from the key's extension, and only a key
// ending in ".html" carries "Content-Security-Policy": `configured_policy`
// with the script hashes of page_security_policy. Status 200.
// Errors, each logged: kind not_found `no embedded file for "<request>"`
// when no candidate exists; kind internal `"<key>": the embedded stream is
// damaged`.
std::expected<Response, AppError> serve_app_request(const EmbeddedFrontEnd& front_end,
                                                    std::string_view configured_policy,
                                                    std::string_view request_path);

}  // namespace quillory::shell
