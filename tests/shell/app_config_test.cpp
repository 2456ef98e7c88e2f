/*
 * Pins the values the application is built with: its configuration for release and developer
 * builds, the update address and key, the folder that pages may load files from, and the icons.
 * Most tests ask make_app_config directly; one goes through build_generated_context to see the
 * parts joined. They share no state and can run in any order. The icon test reads real pictures
 * from the folder that QUILLORY_ICONS_DIR names, so that macro must be defined when this is
 * compiled.
 */
#include "shell/context/app_config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "media/image.hpp"
#include "shell/context/generated_context.hpp"
#include "util/base64.hpp"

namespace quillory::shell {
namespace {

TEST(AppConfigTest, ProductWindowAndInstallerValues) {
  const AppConfig config = make_app_config(BuildKind::release);
  EXPECT_EQ(config.product_name, "Quillory");
  // The version is also spelled out in the expected update address further down, so a new version
  // changes both places.
  EXPECT_EQ(config.version, (app::SemanticVersion{0, 9, 13}));
  EXPECT_EQ(config.identifier, "com.quillory.app");
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.start_page, "index.html");
  EXPECT_EQ(window.title, "Quillory");
  EXPECT_EQ(window.size, (WindowSize{1280, 860}));
  EXPECT_EQ(window.min_size, (WindowSize{1024, 700}));
  EXPECT_FALSE(window.max_size.has_value());
  EXPECT_FALSE(window.centered);
  EXPECT_TRUE(window.decorations && window.resizable && window.accepts_dropped_files);
  EXPECT_EQ(config.asset_scope, "$APPDATA/projects/**");
  EXPECT_EQ(config.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                    "icons/128x128@2x.png", "icons/icon.icns",
                                                    "icons/icon.ico"}));
  EXPECT_EQ(config.external_programs,
            (std::vector<std::string>{"binaries/ffmpeg", "binaries/ffprobe", "binaries/yt-dlp"}));
  EXPECT_EQ(config.plugins, (std::vector<std::string>{"dialog", "updater", "process"}));
}

TEST(AppConfigTest, DevelopmentServerOnlyInDeveloperBuilds) {
  struct Case {
    BuildKind kind;
    std::string_view policy;
    std::optional<std::string> dev_url;
  };
  constexpr std::string_view kRelease =
      "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; style-src 'self' "
      "'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost";
  // The developer policy is the release policy with two addresses added at its end. This works
  // because connect-src is the last directive; were another to follow it, the addresses would
  // extend that one instead.
  const std::string developer =
      std::string(kRelease) + " ws://localhost:1420 http://localhost:1420";
  for (const auto& c : {Case{BuildKind::release, kRelease, std::nullopt},
                        Case{BuildKind::developer, developer, "http://localhost:1420/"}}) {
    const AppConfig config = make_app_config(c.kind);
    EXPECT_EQ(config.content_security_policy, c.policy);
    EXPECT_EQ(config.dev_url, c.dev_url);
  }
}

TEST(AppConfigTest, UpdaterAddressIsHttpsWithTheBuildTargetAndVersion) {
  const AppConfig config = make_app_config(BuildKind::release);
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  const std::string& endpoint = config.updater.endpoints[0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/api/updates/{{target}}/{{arch}}/{{current_version}}"));
  // The expected ending names linux and x86_64, so this check holds only for a build with that
  // target.
  EXPECT_TRUE(
      expand_updater_endpoint(endpoint, app::build_target(), app::build_arch(), config.version)
          .ends_with("/api/updates/linux/x86_64/0.9.13"));
  // Only the three known placeholders are replaced; an unknown one such as {{x}} stays in the
  // address as it is.
  EXPECT_EQ(expand_updater_endpoint("https://u.test/{{target}}/{{arch}}/{{current_version}}/{{x}}",
                                    "windows", "aarch64", {1, 20, 3}),
            "https://u.test/windows/aarch64/1.20.3/{{x}}");
  EXPECT_EQ(config.updater.windows_install_mode, "passive");
}

// The key is the Base64 of a minisign public key file: a comment line, then
// the Base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key.
TEST(AppConfigTest, PublicKeyIsAMinisignKeyOf152Characters) {
  const std::string key = make_app_config(BuildKind::release).updater.public_key;
  ASSERT_EQ(key.size(), 152u);
  const auto text = util::decode_base64(key);
  ASSERT_TRUE(text.has_value());
  ASSERT_TRUE(text->starts_with("untrusted comment: ")) << *text;
  const auto line_end = text->find('\n');
  ASSERT_NE(line_end, std::string::npos);
  // The key line may or may not end in a line break, so one is removed before decoding.
  std::string second = text->substr(line_end + 1);
  if (second.ends_with('\n')) second.pop_back();
  const auto raw = util::decode_base64(second);
  ASSERT_TRUE(raw.has_value()) << second;
  // 2 bytes for "Ed", 8 for the key id and 32 for the key make 42.
  EXPECT_EQ(raw->size(), 42u);
  EXPECT_TRUE(raw->starts_with("Ed"));
}

TEST(AppConfigTest, AssetScopeFolder) {
  const std::filesystem::path data = "/data/com.quillory.app";
  struct Case {
    std::string_view pattern;
    std::optional<std::filesystem::path> folder;
  };
  for (const auto& c : std::to_array<Case>({{"$APPDATA/projects/**", data / "projects"},
                                            {"$APPDATA/a/b/**", data / "a" / "b"},
                                            {"$APPDATA/**", std::nullopt},
                                            {"$APPDATA/../x/**", std::nullopt},
                                            {"$APPDATA//etc/**", std::nullopt},
                                            {"$APPDATA/projects/*", std::nullopt},
                                            {"/etc/**", std::nullopt}})) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(asset_scope_folder(c.pattern, data), c.folder);
  }
}

TEST(AppContextTest, BuildsTheConfigurationTableAndWindowIcon) {
  const AppContext context = build_generated_context(embedded_front_end());
  // Compares addresses: the context must point at the front end it was given, not at a copy.
  EXPECT_EQ(context.front_end, &embedded_front_end());
  EXPECT_EQ(context.config.product_name, "Quillory");
  // An exact count, so adding or removing a permission entry must be matched here.
  EXPECT_EQ(context.permissions.entries().size(), 101u);
  EXPECT_EQ(context.window_icon.width(), 32u);
  EXPECT_EQ(context.window_icon.height(), 32u);
  EXPECT_EQ(context.window_icon.format(), media::PixelFormat::rgba);
  // 32 x 32 pixels of 4 bytes each make 4096, so the rows have no padding.
  EXPECT_EQ(context.window_icon.pixels().size(), 4096u);
}

// The icon set is drawn from the logo: sample points of the 1024 view box,
// read from the 256-pixel icon, must show the shape drawn there.
TEST(AppIconsTest, IconSetIsTheLogo) {
  const std::filesystem::path icons = QUILLORY_ICONS_DIR;
  // The "@2x" picture has twice the size in its name, hence 256 pixels.
  for (const auto& [name, size] : std::to_array<std::pair<std::string_view, std::uint32_t>>(
           {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}})) {
    auto picture = media::read_picture_file(icons / name);
    ASSERT_TRUE(picture.has_value()) << name;
    EXPECT_EQ(picture->width(), size);
    EXPECT_EQ(picture->height(), size);
  }
  const auto icon = media::read_picture_file(icons / "128x128@2x.png").value();
  struct Probe {
    std::string_view what;
    double x, y;  // view-box units
    std::array<int, 4> rgba;
  };
  for (const auto& p : std::to_array<Probe>({
           {"outside the rounded corner", 8, 8, {0, 0, 0, 0}},
           {"tile near its top", 512, 60, {0x42, 0x7D, 0xF2, 255}},
           {"sheet", 300, 300, {255, 255, 255, 255}},
           {"folded corner", 680, 290, {0xCF, 0xE0, 0xFF, 255}},
           {"disc left of the play mark", 420, 470, {0x31, 0x71, 0xEC, 255}},
           {"play mark", 510, 470, {255, 255, 255, 255}},
           {"first text line", 400, 683, {0x9D, 0xBB, 0xFF, 255}},
           {"pencil body at the group's origin", 736, 640, {0xFB, 0xBF, 0x24, 255}},
       })) {
    SCOPED_TRACE(p.what);
    // One pixel covers 1024 / 256 = 4 view-box units. The column is cut to a whole number before
    // it is multiplied by 4 bytes, so the offset lands on the start of a pixel. For the play mark
    // at (510, 470), that is row 117 and column 127, thus byte 508.
    const auto px = icon.row(static_cast<std::uint32_t>(p.y / 4))
                        .subspan(4 * static_cast<std::size_t>(p.x / 4), 4);
    // Each channel, alpha included, may differ by up to 6, so small rounding differences from
    // drawing pass while a wrong shape does not.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[k], p.rgba[k], 6) << "channel " << k;
  }
}

}  // namespace
}  // namespace quillory::shell
