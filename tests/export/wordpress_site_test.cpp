// WordPress publishing against a real WordPress on 127.0.0.1 (Debian's
// WordPress, MariaDB and PHP's server, started once for this program).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "document_nodes.hpp"
#include "export/publish_fixture.hpp"
#include "export/website_fields.hpp"
#include "export/wordpress.hpp"
#include "peers/local_wordpress.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports {
namespace {

namespace fs = std::filesystem;
using namespace nodes;
using peers::LocalWordPress;

// All tests of this suite share one WordPress, because starting it is slow compared with a test.
// Posts, tags and uploads of earlier tests therefore stay in it: a test may not expect an empty
// site and has to look for its own items or compare counts before and after.
class RealWordPress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { wordpress_ = std::make_unique<LocalWordPress>(); }
  // Destroys the instance while gtest is still running, not during the destruction of static
  // objects at program exit.
  static void TearDownTestSuite() { wordpress_.reset(); }

  // Returns a new value on each call, so a test can change the address or password of its copy
  // without affecting the others.
  static WordPressSite admin() {
    return {wordpress_->base_url(), LocalWordPress::kAdmin, wordpress_->admin_password()};
  }
  static net::HttpLimits limits() { return wordpress_http_limits(); }

  // A request of the test's own, as the Administrator; the reply's JSON.
  static std::pair<int, json> rest(std::string method, const std::string& path,
                                   const json& body = nullptr) {
    // Logs in with the same header as the publishing code but reads the REST API directly, so the
    // checks do not depend on the functions under test.
    net::HttpRequest request{.method = std::move(method),
                             .url = wordpress_->base_url() + "/wp-json/wp/v2/" + path,
                             .headers = {{"Authorization", basic_auth_header(admin())}}};
    // A null body means none at all: the request then has no Content-Type either, as fits GET and
    // DELETE.
    if (!body.is_null()) {
      request.headers.push_back({"Content-Type", "application/json"});
      request.body = body.dump();
    }
    auto reply = net::new_http_client(limits())->send(request, {});
    // Status 0 is no HTTP status, so a request that got no answer fails the caller's status check.
    if (!reply) return {0, nullptr};
    // With exceptions turned off, a reply that is not JSON becomes a discarded value instead of
    // ending the test with a throw.
    return {reply->status, json::parse(reply->body, nullptr, false)};
  }

  static std::unique_ptr<LocalWordPress> wordpress_;
};

std::unique_ptr<LocalWordPress> RealWordPress::wordpress_;

// The password as WordPress shows it: groups of four with spaces between.
std::string shown_with_spaces(const std::string& password) {
  std::string out;
  // For "abcdefghij" this gives "abcd efgh ij": substr stops at the end of the string, so a last
  // group may be shorter.
  for (size_t i = 0; i < password.size(); i += 4) {
    if (i > 0) out += ' ';
    out += password.substr(i, 4);
  }
  return out;
}

TEST_F(RealWordPress, ConnectionTestAndRefusals) {
  EXPECT_EQ(test_wordpress_connection(admin(), limits()).value(), LocalWordPress::kAdminName);
  WordPressSite spaced = admin();
  spaced.app_password = shown_with_spaces(spaced.app_password);
  // Makes sure that the spaces changed something. Otherwise the next check would only repeat the
  // first one.
  ASSERT_NE(spaced.app_password, admin().app_password);
  EXPECT_EQ(test_wordpress_connection(spaced, limits()).value(), LocalWordPress::kAdminName);

  WordPressSite wrong = admin();
  // Has the usual shape of six groups of four, so it is WordPress that turns it down and not a
  // check of the form.
  wrong.app_password = "aaaa bbbb cccc dddd eeee ffff";
  EXPECT_EQ(test_wordpress_connection(wrong, limits()).error(),
            AppError::invalid_input(
                "WordPress did not accept the username or application password. Create an "
                "application password under Users → Profile and paste it here."));
  WordPressSite nowhere = admin();
  // The server answers here, but there is no REST API below this path, so the message has to point
  // to the address and not to the login.
  nowhere.base_url += "/nowhere";
  EXPECT_EQ(test_wordpress_connection(nowhere, limits()).error(),
            AppError::invalid_input("The WordPress REST API was not found at this address. Check "
                                    "the site address, and that pretty permalinks are enabled."));

  // This login is accepted, but a Subscriber has no right to create posts. The error must
  // therefore name the role and not the password.
  WordPressSite reader{wordpress_->base_url(), LocalWordPress::kSubscriber,
                       wordpress_->subscriber_password()};
  quillory::testing::TempDir job;
  auto r = publish_wordpress_post(reader, "Not mine", doc({paragraph("x")}), {}, job.path(),
                                  "publish", std::nullopt, limits());
  EXPECT_EQ(r.error(), AppError::invalid_input("This WordPress user is not allowed to publish. "
                                               "Use an Author, Editor or Administrator account."));
}

TEST_F(RealWordPress, PublishesPicturesTagsAndSearchData) {
  quillory::testing::TempDir dir;
  fs::path job = dir.path() / "job";
  quillory::testing::write_file(job / "frames/f1.jpg", testing::frame_jpeg(50));
  quillory::testing::write_file(job / "frames/f2.jpg", testing::frame_jpeg(150));
  quillory::testing::write_file(dir.path() / "x.jpg", testing::frame_jpeg(250));
  // The target is resolved from job/frames, so ../../x.jpg is the file beside the job folder. The
  // link itself lies inside the folder, so only following it shows that the picture is outside.
  fs::create_symlink("../../x.jpg", job / "frames/out.jpg");
  // Of the seven pictures only two may be uploaded. f1.jpg is used twice but goes up once; one
  // file is missing; and x.jpg, which exists and is a real picture, is reached from outside the
  // job folder by a relative path, an absolute path and a symbolic link.
  json document =
      doc({heading(1, "Big title"), picture("frames/f1.jpg", "first alt", "first cap"),
           paragraph("Between."), picture("frames/f1.jpg", "again"), picture("frames/missing.jpg"),
           picture("../x.jpg"), picture((dir.path() / "x.jpg").string()), picture("frames/out.jpg"),
           picture("frames/f2.jpg", "second alt", "second cap")});
  // Creates one of the keywords as a tag beforehand. WordPress refuses a second tag of the same
  // name, so publishing has to find and use this one.
  auto [made, existing] = rest("POST", "tags", {{"name", "gamma"}});
  ASSERT_EQ(made, 201);
  writing::Seo seo = testing::sample_article_file().seo;  // six keywords, "gamma" among them

  auto r = publish_wordpress_post(admin(), "Real post", document, seo, job, "publish", std::nullopt,
                                  limits());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->images_uploaded, 2u);
  EXPECT_EQ(r->status, "publish");
  EXPECT_EQ(r->edit_link, wordpress_->base_url() +
                              "/wp-admin/post.php?post=" + std::to_string(r->id) + "&action=edit");
  EXPECT_TRUE(r->link.starts_with(wordpress_->base_url())) << r->link;

  // The edit context adds the raw fields, which hold the text as stored, before WordPress renders
  // it. It needs a login with the right to edit.
  auto [status, post] = rest("GET", "posts/" + std::to_string(r->id) + "?context=edit");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(post["slug"], "the-slug");
  EXPECT_EQ(post["excerpt"]["raw"], "A short description.");
  // Six keywords go in and five tags come out. The tag made above must be among them under its own
  // id.
  ASSERT_EQ(post["tags"].size(), 5u);  // WordPress lists them by name
  EXPECT_NE(std::ranges::find(post["tags"], existing["id"]), post["tags"].end());
  std::string content = post["content"]["raw"];
  EXPECT_EQ(content.find("<h1>"), std::string::npos);

  // The library holds this test's two uploads: alt text and caption set, both in the content.
  auto [listed, media] = rest("GET", "media?context=edit&per_page=100&orderby=id&order=asc");
  ASSERT_EQ(listed, 200);
  std::vector<std::string> alts, captions;
  // The library also holds uploads of other tests, so only items whose address occurs in this post
  // count. Sorted by id they come in upload order. A page has at most 100 items, so the check
  // relies on a library smaller than that.
  for (const json& item : media) {
    if (content.find(item["source_url"].get<std::string>()) == std::string::npos) continue;
    alts.push_back(item["alt_text"]);
    captions.push_back(item["caption"]["raw"]);
    // True only right after the first match, so it checks that the first picture of the article is
    // the featured one.
    if (alts.size() == 1) {
      EXPECT_EQ(item["id"], post["featured_media"]);
    }
  }
  // f1.jpg keeps the alt text of its first use. The "again" of the second use does not replace it.
  EXPECT_EQ(alts, (std::vector<std::string>{"first alt", "second alt"}));
  EXPECT_EQ(captions, (std::vector<std::string>{"first cap", "second cap"}));
}

// WordPress keeps a title and an excerpt as HTML: sent as text, a tag the
// model wrote stays text and "<T>" survives.
TEST_F(RealWordPress, TitleAndExcerptStayText) {
  quillory::testing::TempDir job;
  // The description becomes the excerpt of the post. The other search fields stay empty, which
  // publishing has to accept.
  writing::Seo seo{.meta_description = "Faster <b>loops</b> & fewer <script>alert(2)</script>"};
  // Sent as an administrator, who on a single site may store unfiltered HTML. WordPress would not
  // strip the tags by itself, so the escaping has to be done before sending.
  auto r = publish_wordpress_post(admin(), "Vectors<T> in C++ <script>alert(1)</script>",
                                  doc({paragraph("Body.")}), seo, job.path(), "publish",
                                  std::nullopt, limits());
  ASSERT_TRUE(r) << r.error().text();
  auto [status, post] = rest("GET", "posts/" + std::to_string(r->id) + "?context=edit");
  ASSERT_EQ(status, 200);
  const std::string title = post["title"]["rendered"];
  EXPECT_EQ(title.find("<script"), std::string::npos) << title;
  EXPECT_NE(title.find("Vectors&lt;T&gt; in C++"), std::string::npos) << title;
  const std::string excerpt = post["excerpt"]["rendered"];
  EXPECT_EQ(excerpt.find("<script"), std::string::npos) << excerpt;
  EXPECT_EQ(excerpt.find("<b>"), std::string::npos) << excerpt;
  // The tags have to survive as visible text. Checking only that <b> is gone would also pass if
  // they had been removed.
  EXPECT_NE(excerpt.find("&lt;b&gt;loops&lt;/b&gt;"), std::string::npos) << excerpt;
}

// A picture that is no picture is left out with a warning before anything
// is uploaded: the post goes out with the others and the library holds no
// upload of it.
TEST_F(RealWordPress, APictureThatIsNotOneIsLeftOut) {
  quillory::testing::TempDir dir;
  const fs::path job = dir.path() / "job";
  quillory::testing::write_file(job / "frames/f1.jpg", testing::frame_jpeg(70));
  quillory::testing::write_file(job / "frames/notes.jpg", "these are notes, not a picture");
  auto media_count = [] { return rest("GET", "media?context=edit&per_page=100").second.size(); };
  // Earlier tests may have left uploads, so only the difference counts. The count covers one page
  // of 100 items and is exact as long as the library is smaller.
  const std::size_t before = media_count();
  auto r = publish_wordpress_post(
      admin(), "With a stray file",
      doc({picture("frames/notes.jpg", "notes"), picture("frames/f1.jpg", "frame")}), {}, job,
      "publish", std::nullopt, limits());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->images_uploaded, 1u);
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"The picture \"notes.jpg\" could not be read "
                                                   "as a picture and was left out."}));
  EXPECT_EQ(media_count(), before + 1);
  auto [status, post] = rest("GET", "posts/" + std::to_string(r->id) + "?context=edit");
  ASSERT_EQ(status, 200);
  // WordPress uses 0 for a post without a featured picture. The stray file comes first in the
  // document, so the next usable picture has to take that place.
  EXPECT_NE(post["featured_media"], 0);
  EXPECT_NE(post["content"]["raw"].get<std::string>().find("<img"), std::string::npos);
}

// A "future" post dated less than a minute ahead of the site's clock is
// published at once; the answer says so, on creation and on a move.
TEST_F(RealWordPress, AFuturePostTooCloseIsPublishedAtOnce) {
  quillory::testing::TempDir job;
  // The site runs on this computer, so its clock and this one agree and an offset of 20 seconds
  // means the same to both.
  const std::int64_t now = util::now_secs(util::SystemClock());
  auto r = publish_wordpress_post(admin(), "Right away", doc({paragraph("Now.")}), {}, job.path(),
                                  "publish", now + 20, limits());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, "publish");
  EXPECT_TRUE(r->link.starts_with(wordpress_->base_url() + "/")) << r->link;
  // Asks the site again, so the status reported at creation is confirmed by what was stored.
  EXPECT_EQ(fetch_wordpress_post_status(admin(), r->id, limits()).value()->status, "publish");

  auto later = publish_wordpress_post(admin(), "Later", doc({paragraph("Later.")}), {}, job.path(),
                                      "publish", now + 3600, limits());
  ASSERT_TRUE(later) << later.error().text();
  // The move below only proves something if the post is still waiting, so the test stops here if
  // it is not.
  ASSERT_EQ(later->status, "future");
  auto moved = update_wordpress_post(admin(), later->id, "future", now + 20, limits());
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(moved->status, "publish");
  EXPECT_TRUE(moved->link.starts_with(wordpress_->base_url() + "/")) << moved->link;
}

// Follows one post through its life: scheduled, turned into a draft, scheduled for another time,
// published and deleted. Each step needs the state the one before it left.
TEST_F(RealWordPress, FuturePostsMoveAndEnd) {
  quillory::testing::TempDir job;
  const std::int64_t now = util::now_secs(util::SystemClock());
  auto r = publish_wordpress_post(admin(), "Later", doc({paragraph("Soon.")}), {}, job.path(),
                                  "publish", now + 3600, limits());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, "future");
  std::string path = "posts/" + std::to_string(r->id) + "?context=edit";
  // WordPress gives date_gmt without a zone, as in 2024-01-02T03:04:05. Those are the first 19
  // characters of the ISO form, so the cut drops the "Z".
  EXPECT_EQ(rest("GET", path).second["date_gmt"], format_iso_utc(now + 3600).substr(0, 19));

  ASSERT_TRUE(update_wordpress_post(admin(), r->id, "draft", std::nullopt, limits()));
  EXPECT_EQ(fetch_wordpress_post_status(admin(), r->id, limits()).value()->status, "draft");
  // Goes from draft back to scheduled with a new time, two hours ahead instead of one, so a date
  // left over from the first schedule would show in the next check.
  EXPECT_EQ(update_wordpress_post(admin(), r->id, "future", now + 7200, limits()).value().status,
            "future");
  EXPECT_EQ(rest("GET", path).second["date_gmt"], format_iso_utc(now + 7200).substr(0, 19));
  EXPECT_EQ(fetch_wordpress_post_status(admin(), r->id, limits()).value()->status, "future");

  // The site publishes it (as its scheduler would once the time has come).
  json now_due = {{"status", "publish"}, {"date_gmt", format_iso_utc(now - 60).substr(0, 19)}};
  // The date is moved a minute into the past along with the status, because WordPress keeps a
  // published post with a later date as "future".
  ASSERT_EQ(rest("POST", "posts/" + std::to_string(r->id), now_due).first, 200);
  auto state = fetch_wordpress_post_status(admin(), r->id, limits());
  // Two levels: the request has to succeed, and the post has to exist. Both are checked before the
  // status is read.
  ASSERT_TRUE(state && *state);
  EXPECT_EQ((*state)->status, "publish");
  EXPECT_TRUE((*state)->link.starts_with(wordpress_->base_url() + "/")) << (*state)->link;

  // Without force, WordPress would only move the post to the trash, where it could still be found
  // by its id.
  ASSERT_EQ(rest("DELETE", "posts/" + std::to_string(r->id) + "?force=true").first, 200);
  // The two calls report a deleted post differently. An update cannot be carried out and gives an
  // error, while for the status query "no such post" is a valid answer: a value that holds
  // nullopt, distinct from a failed request.
  EXPECT_EQ(update_wordpress_post(admin(), r->id, "draft", std::nullopt, limits()).error(),
            AppError::not_found("That post no longer exists on the site."));
  EXPECT_EQ(fetch_wordpress_post_status(admin(), r->id, limits()).value(), std::nullopt);
}

}  // namespace
}  // namespace quillory::exports
