/*
 * Builds what the publishing code reads: a job with its article in the database and on disk,
 * export targets, and the context over them. add_article fills both places, while the two target
 * methods save a row and put the login in the secret store under the same id. context() draws on
 * that same pool, folder and store, so a test adds its data first and then publishes.
 */
#include "export/publish_fixture.hpp"

#include "db/articles.hpp"
#include "db/export.hpp"
#include "media/image.hpp"
#include "support/temp_dir.hpp"
#include "writing/document.hpp"

namespace quillory::exports::testing {

using namespace std::chrono_literals;

// The title differs from the "Stored title" that add_article puts in the database, so a test can
// tell which of the two sources a published value came from.
writing::Article sample_article_file() {
  writing::Article a;
  a.title = "File title";
  a.language = "en";
  a.faq = {{"Does it work?", "Yes."}};
  a.seo = {.meta_title = "Meta title",
           .meta_description = "A short description.",
           .slug = "the-slug",
           .keywords = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}};
  return a;
}

// The shade is narrowed to one byte, so only 0 to 255 give distinct pictures; 256 would come out
// as 0.
std::string frame_jpeg(int shade) {
  media::Picture picture(8, 6, media::PixelFormat::grey);
  for (auto& byte : picture.pixels()) byte = static_cast<std::uint8_t>(shade);
  return media::encode_jpeg(picture, 90).value();
}

PublishTest::PublishTest() { std::filesystem::create_directories(projects()); }

// The ASSERT macros leave only this method when a step fails: the failure is recorded, but the
// calling test runs on with whatever was stored until then. This holds for the other add methods
// too.
void PublishTest::add_article(const nlohmann::json& document, const std::string& id) {
  add_job(id);
  auto stored = db::store_generated_article(pool_, id, "Stored title", "en",
                                            writing::document_text(document), 321, "v1");
  ASSERT_TRUE(stored) << stored.error().text();
  std::filesystem::create_directories(job_dir(id));
  auto saved = writing::save_article(job_dir(id) / writing::kArticleFile, sample_article_file());
  ASSERT_TRUE(saved) << saved.error().text();
  // Different shades give the two frames different bytes, so a mix-up of f1 and f2 can be noticed.
  quillory::testing::write_file(job_dir(id) / "frames/f1.jpg", frame_jpeg(60));
  quillory::testing::write_file(job_dir(id) / "frames/f2.jpg", frame_jpeg(160));
}

// The header name from the configuration is saved in the username field as well as inside the
// configuration text.
void PublishTest::add_website(const std::string& id, const WebsiteConfig& config,
                              std::optional<std::string> secret) {
  auto saved = db::save_export_target(pool_, {.id = id,
                                              .kind = "website",
                                              .name = "Site " + id,
                                              .base_url = config.url,
                                              .username = config.auth_header,
                                              .config_json = serialize_website_config(config)});
  ASSERT_TRUE(saved) << saved.error().text();
  // Without a secret the target is still saved, which gives a test a website that has no stored
  // login.
  if (secret) {
    ASSERT_TRUE(secrets_.set(id, *secret));
  }
}

void PublishTest::add_wordpress(const std::string& id, const std::string& base_url,
                                const std::string& username, std::optional<std::string> password) {
  auto saved = db::save_export_target(pool_, {.id = id,
                                              .kind = "wordpress",
                                              .name = "Blog " + id,
                                              .base_url = base_url,
                                              .username = username,
                                              .config_json = std::nullopt});
  ASSERT_TRUE(saved) << saved.error().text();
  if (password) {
    ASSERT_TRUE(secrets_.set(id, *password));
  }
}

PublishContext PublishTest::context() const {
  // Both kinds of target share these limits, which keep a test against a silent server down to
  // seconds.
  net::HttpLimits limits{.connect = 2s, .silence = 10s, .total = 10s};
  return {.pool = pool_,
          .projects = projects(),
          .secrets = secrets_,
          .clock = *clock_,
          .website_limits = limits,
          .wordpress_limits = limits};
}

}  // namespace quillory::exports::testing
