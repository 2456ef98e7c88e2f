// The window and its two schemes in this process, around the probe page
// embedded into this test program: the start page at the app's origin with
// its security policy in force, route data by fetch, and pictures through
// the asset scheme from the projects folder only.
#include "shell/window.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "media/image.hpp"
#include "shell/context/generated_context.hpp"
#include "shell/gtk_testing.hpp"
#include "shell/schemes.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;
using testing::call_page;
using testing::spin_until;

// "asset://localhost" and the path with every byte but letters, digits,
// "/", "-", "." and "_" escaped.
std::string asset_url(const fs::path& path) {
  std::string url = "asset://localhost";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_') {
      url += static_cast<char>(c);
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to start
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
  }

  WindowTest() {
    auto frame = media::encode_jpeg(media::Picture(16, 8, media::PixelFormat::rgb), 90);
    quillory::testing::write_file(data_ / "projects" / "job" / "frames" / "a frame.jpg", *frame);
    quillory::testing::write_file(data_ / "outside.jpg", *frame);
  }

  // The window with its start page loaded and the probe's script run.
  MainWindow& open() {
    window_.emplace(context_, context_.config.windows.at(0), data_, [this] { ++closed_; });
    window_->open_start_page();
    EXPECT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(window_->web_view()); }));
    EXPECT_EQ(page("return document.getElementById('state').textContent"), "probe ready");
    return *window_;
  }
  std::string page(const std::string& body) { return call_page(window_->web_view(), body); }

  const AppContext context_ = build_generated_context(embedded_front_end());
  quillory::testing::TempDir dir_;
  const fs::path data_ = dir_ / "com.quillory.app";
  std::optional<MainWindow> window_;
  int closed_ = 0;
};

TEST_F(WindowTest, OpensTheStartPageAtTheAppOriginAsConfigured) {
  MainWindow& window = open();
  EXPECT_EQ(window.label(), "main");
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "quillory://localhost/");
  EXPECT_STREQ(gtk_window_get_title(window.gtk_window()), "Quillory");
  GdkPixbuf* icon = gtk_window_get_icon(window.gtk_window());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  EXPECT_FALSE(
      webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(window.web_view())));
  EXPECT_EQ(page("return JSON.stringify(violations)"), "[]");

  gtk_window_close(window.gtk_window());
  EXPECT_TRUE(spin_until([&] { return closed_ == 1; }));
  EXPECT_TRUE(window.closed());
}

TEST_F(WindowTest, PagesGoOutWithTheirPolicyAndRouteDataCanBeFetched) {
  open();
  EXPECT_EQ(page("const r = await fetch('/route/index.txt?x=1');"
                 "return r.status + ' ' + r.headers.get('content-type') + ' ' + await r.text()"),
            "200 text/plain route data of the probe");
  EXPECT_EQ(page("const r = await fetch('/');"
                 "return r.headers.get('content-security-policy')"),
            page("const r = await fetch('/index.html');"
                 "return r.headers.get('content-security-policy')"));
  EXPECT_NE(page("const r = await fetch('/');"
                 "return r.headers.get('content-security-policy')")
                .find("script-src 'self' 'sha256-"),
            std::string::npos);

  // The policy is in force: an inline script without a listed hash does
  // not run, and a picture from another origin is not fetched.
  page("addScript('self.unlisted = 1')");
  EXPECT_EQ(page("return typeof self.unlisted"), "undefined");
  EXPECT_EQ(page("return await loadImage('http://127.0.0.1:9/x.png')"), "failed");
  EXPECT_TRUE(spin_until([&] { return page("return violations.length") == "2"; }));
  EXPECT_EQ(page("return violations.join('|')"),
            "script-src-elem inline|img-src http://127.0.0.1:9/x.png");
}

TEST_F(WindowTest, TheAssetSchemeServesPicturesOfTheProjectsFolderOnly) {
  open();
  struct Case {
    std::string url;
    std::string outcome;
  };
  const Case cases[] = {
      {asset_url(data_ / "projects" / "job" / "frames" / "a frame.jpg"), "loaded 16x8"},
      {asset_url(data_ / "projects" / "job" / "frames" / ".." / ".." / ".." / "outside.jpg"),
       "failed"},
      {asset_url(data_ / "outside.jpg"), "failed"},
      {"asset://localhost/etc/hostname", "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(page("return await loadImage('" + c.url + "')"), c.outcome);
  }
  EXPECT_EQ(page("return JSON.stringify(violations)"), "[]");
}

}  // namespace
}  // namespace quillory::shell
