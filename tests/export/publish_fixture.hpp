// A real database and job folders for the publishing tests: a job with its
// stored article, its "article.json" and JPEG frames, targets saved as the
// save commands store them, secrets in an in-memory credential store, and
// the PublishContext over all of it with short HTTP limits.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/db_fixture.hpp"
#include "export/publish_context.hpp"
#include "export/target_secrets.hpp"
#include "export/website_config.hpp"
#include "support/memory_credentials.hpp"
#include "writing/article.hpp"

namespace quillory::exports::testing {

inline constexpr const char* kJobId = "5b1d0a2e-8c3f-4d6a-9e7b-2f4c6a8d0e13";

// Search data with five keywords and a FAQ of one question.
writing::Article sample_article_file();

// A small grey JPEG, different for each `shade`.
std::string frame_jpeg(int shade = 90);

class PublishTest : public db::testing::DbTest {
 protected:
  PublishTest();

  std::filesystem::path projects() const { return dir_ / "projects"; }
  std::filesystem::path job_dir(const std::string& id = kJobId) const { return projects() / id; }

  // Stores the job, its article (title "Stored title") with `document`,
  // and its article file; frames f1 and f2 exist in its "frames" folder.
  void add_article(const nlohmann::json& document, const std::string& id = kJobId);
  // Saves a website target with the configuration as text; the secret, when given.
  void add_website(const std::string& id, const WebsiteConfig& config,
                   std::optional<std::string> secret = std::nullopt);
  // Saves a WordPress target for `base_url` and `username`; the password, when given.
  void add_wordpress(const std::string& id, const std::string& base_url,
                     const std::string& username, std::optional<std::string> password);

  PublishContext context() const;

  quillory::testing::MemoryCredentialStore store_;
  mutable TargetSecrets secrets_{store_};
};

}  // namespace quillory::exports::testing
