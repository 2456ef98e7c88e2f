// The real front end, built by next build and embedded the way the desktop
// program embeds it: every route's page and route data are in the table and
// are served as the window needs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "shell/context/app_config.hpp"
#include "shell/context/app_request.hpp"
#include "shell/context/embedded_assets.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

const std::filesystem::path kExport = QUILLORY_FRONT_END_EXPORT;

// The result points into `response`, so the response must outlive it. Names are compared exactly,
// case included, and null means that no header has the name.
const std::string* header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// A path that is not served fails the test here, yet the caller gets an empty response, so its own
// checks still run instead of reading an empty result.
Response serve(std::string_view path) {
  const auto policy = make_app_config(BuildKind::release).content_security_policy;
  auto response = serve_app_request(embedded_front_end(), policy, path);
  EXPECT_TRUE(response.has_value()) << path;
  return response ? *response : Response{};
}

TEST(FrontEndExportTest, EveryRouteHasItsPageAndRouteDataServedAsTheRouterNeedsThem) {
  const auto& front_end = embedded_front_end();
  // The empty route is the start page: "" gives the key "/index.html", while "/editor" gives
  // "/editor/index.html".
  for (const std::string route :
       {"", "/editor", "/history", "/models", "/queue", "/scheduled", "/settings", "/setup"}) {
    SCOPED_TRACE(route);
    ASSERT_NE(front_end.find(route + "/index.html"), nullptr);
    ASSERT_NE(front_end.find(route + "/index.txt"), nullptr);
    EXPECT_FALSE(front_end.page_hashes(route + "/index.html").empty());

    // The query must play no part in the lookup: "/editor/index.txt?_rsc=abc" has to give the
    // bytes of editor/index.txt.
    const auto data = serve(route + "/index.txt?_rsc=abc");
    EXPECT_EQ(data.content_type, "text/plain");
    EXPECT_EQ(header(data, "Content-Security-Policy"), nullptr);
    // The leading slash goes first, because joining an absolute path with `/` would discard
    // kExport: "/editor/index.txt" becomes "editor/index.txt".
    EXPECT_EQ(data.body, testing::read_file(kExport / (route + "/index.txt").substr(1)));
  }
  EXPECT_NE(front_end.find("/404.html"), nullptr);
}

TEST(FrontEndExportTest, APageWithItsQueryCarriesItsInlineScriptHashesAndEveryScriptFileHash) {
  const auto page = serve("/editor?id=abc");
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.body, testing::read_file(kExport / "editor/index.html"));
  const auto* policy = header(page, "Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  const auto& front_end = embedded_front_end();
  for (const auto hash : front_end.page_hashes("/editor/index.html")) {
    EXPECT_NE(policy->find(hash), std::string::npos) << hash;
  }
  // One hash is expected for each asset whose key ends in ".js". The check above zero keeps an
  // export without scripts from passing as 0 == 0.
  const auto scripts = std::count_if(front_end.assets.begin(), front_end.assets.end(),
                                     [](const auto& asset) { return asset.key.ends_with(".js"); });
  EXPECT_EQ(static_cast<std::size_t>(scripts), front_end.script_file_hashes.size());
  EXPECT_GT(scripts, 0);
}

}  // namespace
}  // namespace quillory::shell
