/*
 * Checks how a request path becomes a response from the embedded front end: which file is chosen,
 * its expanded bytes, its content type and its Content-Security-Policy. Expected values come from
 * the exported fixture folder, read from disk, and from script hashes computed here. The helpers
 * cut a served policy back into directives and script sources, so that it can be compared piece by
 * piece with the configured one. Later tests use small hand-made inputs for failures, path rules,
 * type detection and policy merging.
 */
#include "shell/context/app_request.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "embed-assets/export_table.hpp"
#include "shell/context/app_config.hpp"
#include "shell/context/content_type.hpp"
#include "shell/context/page_policy.hpp"
#include "shell/context/request_path.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/log.hpp"

namespace quillory::shell {
namespace {

const std::filesystem::path kFixture = QUILLORY_EXPORT_FIXTURE;

// Keys start with a slash, and joining an absolute path would replace kFixture altogether. The
// first character is therefore dropped: "/editor/index.html" is read from editor/index.html below
// the folder.
std::string fixture_file(std::string_view key) {
  return testing::read_file(kFixture / std::string(key.substr(1)));
}

// Computed here with OpenSSL directly, not with the tool's helper.
std::string openssl_hash_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The digest is raw bytes and may hold zeros, so it goes in with its length. Its 32 bytes become
  // 44 base64 characters; 8 before them and the closing quote make each source 53 characters long.
  return "'sha256-" + util::encode_base64({reinterpret_cast<char*>(digest), sizeof digest}) + "'";
}

// Runs of spaces give no empty words, since a piece is kept only when it has a length. After the
// last word, end is the text's size and the next position lies beyond it.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = std::min(text.find(' ', at), text.size());
    if (end > at) out.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The policy's directives other than script-src, and script-src's sources.
struct SplitPolicy {
  std::vector<std::string> others;
  std::vector<std::string> script_sources;
};

// Splits at the exact separator "; " and takes only script-src apart into words; the others stay
// whole and in order. Because the loop also runs at the very end of the text, a policy ending in
// the separator gives a last empty directive, which the comparisons then notice.
SplitPolicy split_policy(std::string_view policy) {
  SplitPolicy split;
  for (std::size_t at = 0; at <= policy.size();) {
    const auto end = std::min(policy.find("; ", at), policy.size());
    std::string directive(policy.substr(at, end - at));
    if (directive.starts_with("script-src ")) {
      split.script_sources = split_words(directive.substr(11));
    } else {
      split.others.push_back(directive);
    }
    at = end + 2;
  }
  return split;
}

// Cuts as split_policy does but keeps script-src too. Its result can equal SplitPolicy::others
// only while the configured policy has no script-src of its own.
std::vector<std::string> configured_directives(std::string_view configured) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at <= configured.size();) {
    const auto end = std::min(configured.find("; ", at), configured.size());
    out.emplace_back(configured.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Gives nullopt when there is no header, as expected for files that are not pages. Each name is
// checked on the way, so an extra header fails the test.
std::optional<std::string> policy_header(const Response& response) {
  std::optional<std::string> policy;
  for (const auto& [name, value] : response.headers) {
    EXPECT_EQ(name, "Content-Security-Policy") << "no other header is added";
    policy = value;
  }
  return policy;
}

// A hash source covers the exact bytes between the script tags, so these texts must match the
// fixture pages character for character. Their order counts too, because the lists are compared by
// position.
const std::vector<std::string> kIndexScripts = {
    openssl_hash_source("self.__page=self.__page||[];self.__page.push([0])"),
    openssl_hash_source("self.__page.push([1,\"home\"])")};
const std::vector<std::string> kEditorScripts = {
    openssl_hash_source("self.__page=self.__page||[];self.__page.push([0])"),
    openssl_hash_source("self.__page.push([1,\"editor\"])"),
    openssl_hash_source("self.__page.push([2,\"a > b\"])")};
const std::vector<std::string> kNotFoundScripts = {
    openssl_hash_source("self.__page=self.__page||[];self.__page.push([0,\"missing\"])")};

std::vector<std::string> file_hashes() {
  return {openssl_hash_source(fixture_file("/_next/static/chunks/main-1a2b.js")),
          openssl_hash_source(fixture_file("/_next/static/chunks/page-3c4d.js"))};
}

// Unknown paths and the empty request are answered with the root page and status 200, not with an
// error. A query, a fragment, an escape or a trailing slash leads to the same page, while
// /editor/index.txt is a file of its own and gets no policy.
TEST(AppRequestTest, RequestsGiveTheMatchedFileTypeAndPolicy) {
  struct Case {
    std::string_view request;
    std::string_view key;
    std::string_view type;
    const std::vector<std::string>* page_scripts;  // null: no policy header
  };
  for (const auto& c : std::to_array<Case>({
           {"/", "/index.html", "text/html", &kIndexScripts},
           {"/index.html", "/index.html", "text/html", &kIndexScripts},
           {"/no/such", "/index.html", "text/html", &kIndexScripts},
           {"", "/index.html", "text/html", &kIndexScripts},
           {"/editor", "/editor/index.html", "text/html", &kEditorScripts},
           {"/editor/", "/editor/index.html", "text/html", &kEditorScripts},
           {"/editor?id=abc", "/editor/index.html", "text/html", &kEditorScripts},
           {"/editor#x", "/editor/index.html", "text/html", &kEditorScripts},
           {"/%65ditor", "/editor/index.html", "text/html", &kEditorScripts},
           {"/editor/index.txt?x=1", "/editor/index.txt", "text/plain", nullptr},
           {"/404", "/404.html", "text/html", &kNotFoundScripts},
           {"/404/", "/404.html", "text/html", &kNotFoundScripts},
           {"/404/index.html", "/404/index.html", "text/html", &kNotFoundScripts},
           {"/_next/static/chunks/main-1a2b.js", "/_next/static/chunks/main-1a2b.js",
            "text/javascript", nullptr},
           {"/_next/static/css/app-5e6f.css", "/_next/static/css/app-5e6f.css", "text/css",
            nullptr},
           {"/_next/static/media/inter-7a8b.woff2", "/_next/static/media/inter-7a8b.woff2",
            "application/font-woff", nullptr},
           {"/x.bin", "/x.bin", "application/octet-stream", nullptr},
       })) {
    SCOPED_TRACE(c.request);
    const std::string configured = make_app_config(BuildKind::release).content_security_policy;
    auto response = serve_app_request(embedded_front_end(), configured, c.request);
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, fixture_file(c.key));
    EXPECT_EQ(response->content_type, c.type);
    const auto policy = policy_header(*response);
    ASSERT_EQ(policy.has_value(), c.page_scripts != nullptr);
    if (!policy) continue;
    // The order is fixed: 'self', the hashes of the script files, then those of the page's inline
    // scripts. For "/" that makes 1 + 2 + 2 = 5 sources, for "/editor" 6.
    std::vector<std::string> expected = {"'self'"};
    for (const auto& hash : file_hashes()) expected.push_back(hash);
    expected.insert(expected.end(), c.page_scripts->begin(), c.page_scripts->end());
    const SplitPolicy split = split_policy(*policy);
    EXPECT_EQ(split.script_sources, expected);
    EXPECT_EQ(split.others, configured_directives(configured));
  }
}

TEST(AppRequestTest, DeveloperPolicyKeepsTheDevelopmentSources) {
  const std::string configured = make_app_config(BuildKind::developer).content_security_policy;
  auto response = serve_app_request(embedded_front_end(), configured, "/");
  ASSERT_TRUE(response);
  const SplitPolicy split = split_policy(policy_header(*response).value());
  EXPECT_EQ(split.others, configured_directives(configured));
  EXPECT_EQ(
      split.others.back(),
      "connect-src 'self' ipc: http://ipc.localhost ws://localhost:1420 http://localhost:1420");
  EXPECT_EQ(std::ranges::count(split.script_sources, "'self'"), 1);
}

TEST(AppRequestTest, TablesMatchTheFilesExactly) {
  const EmbeddedFrontEnd& front_end = embedded_front_end();
  std::vector<std::string> keys;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFixture)) {
    if (entry.is_regular_file())
      keys.push_back("/" + entry.path().lexically_relative(kFixture).generic_string());
  }
  // Directory iteration has no set order, so the keys are sorted. Comparing by index below then
  // also demands that the embedded table is sorted by key.
  std::ranges::sort(keys);
  ASSERT_EQ(front_end.assets.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(front_end.assets[i].key, keys[i]);
    EXPECT_EQ(expand_stream(front_end.assets[i].stream).value(), fixture_file(keys[i]));
  }
  // Equal addresses mean that the two keys share one stored stream instead of holding a copy each.
  // The second check shows that a different page has a stream of its own.
  EXPECT_EQ(front_end.find("/404.html")->stream.data(),
            front_end.find("/404/index.html")->stream.data());
  EXPECT_NE(front_end.find("/404.html")->stream.data(),
            front_end.find("/index.html")->stream.data());

  const auto hashes = file_hashes();
  ASSERT_EQ(front_end.script_file_hashes.size(), hashes.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(front_end.script_file_hashes[i], hashes[i]);
    EXPECT_EQ(front_end.script_file_hashes[i].size(), 53u);
  }
  auto page = [&](std::string_view key) {
    auto list = front_end.page_hashes(key);
    return std::vector<std::string>(list.begin(), list.end());
  };
  EXPECT_EQ(page("/index.html"), kIndexScripts);
  EXPECT_EQ(page("/editor/index.html"), kEditorScripts);
  EXPECT_EQ(page("/404.html"), kNotFoundScripts);
  EXPECT_EQ(page("/404/index.html"), kNotFoundScripts);
  EXPECT_TRUE(page("/editor/index.txt").empty());
  EXPECT_EQ(front_end.page_script_hashes.size(), 4u);
}

TEST(AppRequestTest, NoCandidateOrADamagedStreamFailsAndIsLogged) {
  const std::string stream = embed::compress_stream("let a = 1;").value();
  const std::string damaged = stream.substr(0, stream.size() - 1);
  // Without /index.html in the table an unknown path has nothing to fall back on. The second
  // entry's stream lacks its last byte, so it is found but cannot be expanded.
  const std::array<EmbeddedAsset, 2> assets = {{{"/a.js", stream}, {"/b.js", damaged}}};
  const EmbeddedFrontEnd front_end{assets, {}, {}};
  util::LogCapture logs;

  auto missing = serve_app_request(front_end, "default-src 'self'", "/x?y=1");
  ASSERT_FALSE(missing);
  // The message quotes the request as it came, query included, not the path derived from it.
  EXPECT_EQ(missing.error(), AppError::not_found("no embedded file for \"/x?y=1\""));
  auto broken = serve_app_request(front_end, "default-src 'self'", "/b.js");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), AppError::internal("\"/b.js\": the embedded stream is damaged"));
  EXPECT_EQ(logs.lines(), (std::vector<util::LogLine>{
                              {"quillory_lib::shell", spdlog::level::err,
                               "page request failed: no embedded file for \"/x?y=1\""},
                              {"quillory_lib::shell", spdlog::level::err,
                               "page request failed: \"/b.js\": the embedded stream is damaged"}}));
  EXPECT_EQ(serve_app_request(front_end, "", "/a.js").value().body, "let a = 1;");
  EXPECT_FALSE(expand_stream(stream + "x"));
}

TEST(AppRequestTest, RequestPaths) {
  struct Case {
    std::string_view request;
    std::string_view path;
  };
  // The query or fragment is cut before escapes are decoded, so an escaped question mark stays in
  // the path: "/editor%3Fid=1" gives "editor?id=1". One slash goes at each end, which leaves
  // "editor/" of "/editor//", and an empty rest becomes index.html. Escapes without two hex digits
  // stay as written.
  for (const auto& c : std::to_array<Case>({{"/", "index.html"},
                                            {"", "index.html"},
                                            {"//", "index.html"},
                                            {"/editor/", "editor"},
                                            {"/editor//", "editor/"},
                                            {"/editor?id=a#b", "editor"},
                                            {"/editor#x?y", "editor"},
                                            {"/%65ditor", "editor"},
                                            {"/editor%3Fid=1", "editor?id=1"},
                                            {"/a%2Fb", "a/b"},
                                            {"/%zz%4", "%zz%4"},
                                            {"/%", "%"},
                                            {"/%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"}})) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(app_request_path(c.request), c.path);
  }
  // The length is given because a string built from the literal alone would end at the zero byte.
  EXPECT_EQ(percent_decode("a%00b"), std::string("a\0b", 3));
}

TEST(AppRequestTest, ContentTypes) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::string_view type;
  };
  using namespace std::string_view_literals;
  // Known leading bytes win over the name: a PNG called /p.txt is image/png. Otherwise the
  // extension decides, in either case of letters, and a dot in a folder name is no extension.
  // "RIFF" alone is too short for the WEBP mark at offset 8. The sv suffix keeps the bytes after a
  // zero.
  for (const auto& c : std::to_array<Case>({
           {"/a.html", "<!DOCTYPE html>", "text/html"},
           {"/a.txt", "1:[\"$\",\"div\"]", "text/plain"},
           {"/A.JS", "x", "text/javascript"},
           {"/a.css", "body{}", "text/css"},
           {"/f.woff2", "wOF2\0\1\0\0"sv, "application/font-woff"},
           {"/f.bin", "wOFF\0\1\0\0"sv, "application/font-woff"},
           {"/p.txt", "\x89PNG\r\n\x1a\n....", "image/png"},
           {"/f0.jpg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
           {"/w.webp", "RIFF\0\0\0\0WEBPVP8 "sv, "image/webp"},
           {"/RIFF", "RIFF", "application/octet-stream"},
           {"/x.bin", "\0\2\xFE"sv, "application/octet-stream"},
           {"/noext", "plain words", "application/octet-stream"},
           {"/dir.d/file", "x", "application/octet-stream"},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content_type_of(c.name, c.bytes), c.type);
  }
}

TEST(AppRequestTest, PagePolicyDirectiveRules) {
  const std::array<std::string_view, 2> files = {"'sha256-f1'", "'sha256-f2'"};
  const std::array<std::string_view, 1> page = {"'sha256-p1'"};
  struct Case {
    std::string_view configured;
    std::string_view policy;
  };
  // A configured script-src keeps its place and sources, and 'self' is added only when absent;
  // without one, a new directive goes at the end. Empty directives and doubled spaces vanish, so
  // ";  img-src  data: ;;" leaves just "img-src data:".
  for (const auto& c : std::to_array<Case>({
           {"default-src 'self'; style-src 'self' 'unsafe-inline'",
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-f1' 'sha256-f2' 'sha256-p1'"},
           {"script-src 'self' blob:;  img-src  data: ;;",
            "script-src 'self' blob: 'sha256-f1' 'sha256-f2' 'sha256-p1'; img-src data:"},
           {"script-src blob:", "script-src blob: 'self' 'sha256-f1' 'sha256-f2' 'sha256-p1'"},
           {"", "script-src 'self' 'sha256-f1' 'sha256-f2' 'sha256-p1'"},
       })) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(page_security_policy(c.configured, files, page), c.policy);
  }
}

}  // namespace
}  // namespace quillory::shell
