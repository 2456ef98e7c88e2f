// The window around the real front end's export, as the program embeds it:
// the start page at the app origin is served with its security policy and
// loads its scripts and styles without a single violation of it.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/context/generated_context.hpp"
#include "shell/gtk_testing.hpp"
#include "shell/program_run.hpp"
#include "shell/window.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

using testing::call_page;
using testing::spin_until;

// Runs before any script of each page: every violation of the policy the
// web view reports, as "<directive> <blocked address>".
constexpr const char* kViolationRecorder =
    "self.violations = [];"
    "document.addEventListener('securitypolicyviolation',"
    "  e => self.violations.push(e.effectiveDirective + ' ' + e.blockedURI));";

TEST(FrontEndWindowTest, TheStartPageLoadsUnderItsPolicyWithoutAViolation) {
  setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  const AppContext context = build_generated_context(embedded_front_end());
  quillory::testing::TempDir dir;
  MainWindow window(context, context.config.windows.at(0), dir / "com.quillory.app", [] {});
  WebKitUserScript* recorder =
      webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(
      webkit_web_view_get_user_content_manager(window.web_view()), recorder);
  webkit_user_script_unref(recorder);

  window.open_start_page();
  ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(window.web_view()); }));
  const auto page = [&](const std::string& body) { return call_page(window.web_view(), body); };
  EXPECT_EQ(page("return document.title"), "Quillory");
  EXPECT_EQ(page("return document.querySelector('main').dataset.page"), "new-analysis");
  // The page's own scripts ran (the inline ones only through their hashes)
  // and its style sheet applies.
  EXPECT_TRUE(spin_until([&] { return page("return typeof self.__next_f") == "object"; }));
  EXPECT_NE(page("return getComputedStyle(document.body).fontFamily").find("Inter"),
            std::string::npos);
  const std::string policy =
      page("const r = await fetch('/'); return r.headers.get('content-security-policy')");
  EXPECT_TRUE(policy.starts_with(context.config.content_security_policy)) << policy;
  EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;

  // Late loads (fonts, prefetched routes) are in once the page's list of
  // loads stops growing; a violation of the test's own, made after them,
  // is reported after any of theirs.
  EXPECT_EQ(page("await document.fonts.ready;"
                 "const loads = () => performance.getEntriesByType('resource').length;"
                 "for (let seen = -1; seen !== loads();) {"
                 "  seen = loads();"
                 "  await new Promise((r) => setTimeout(r, 500));"
                 "}"
                 "try { eval('1'); } catch {}"
                 "while (self.violations.length === 0) await new Promise((r) => setTimeout(r, 20));"
                 "return JSON.stringify(self.violations)"),
            R"(["script-src eval"])");
  testing::screenshot(std::filesystem::path(QUILLORY_SCREENSHOTS_DIR) / "front-end.png");
}

}  // namespace
}  // namespace quillory::shell
