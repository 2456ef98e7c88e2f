// The window's two URI schemes. "quillory" is the app's origin: every
// request is answered from the embedded front end (serve_app_request) with
// its status, type and headers, the pages with their security policy.
// "asset" is the local file protocol: files of the data folder's "projects"
// folder by absolute path (serve_asset_request), anything else 403. Both
// are registered secure (so a page of the app's origin may load from
// them) and the app scheme CORS-enabled, so the client router can fetch
// route data.
//
// Handlers run on the main thread, where WebKit delivers requests; each
// answers before it returns. What they need is owned by the web context.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/context/generated_context.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace quillory::shell {

inline constexpr std::string_view kAppScheme = "quillory";
inline constexpr std::string_view kAssetScheme = "asset";
// The root of the app's origin, where the start page is opened.
inline constexpr std::string_view kAppRoot = "quillory://localhost/";

// Registers both schemes on `web_context`. With no data folder every asset
// request is refused. Requires: main thread; `context` outlives
// `web_context`; neither scheme registered on it yet.
void register_app_schemes(WebKitWebContext* web_context, const AppContext& context,
                          std::optional<std::filesystem::path> data_dir);

}  // namespace quillory::shell
