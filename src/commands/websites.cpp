/*
 * Saves, tests and publishes to custom websites. Saving and testing both validate the config first
 * and work on the validated result from then on. A typed secret wins in both; otherwise same_login
 * decides whether the stored one may be used, and where it may not, saving asks for the secret
 * while testing goes on without it. Publishing hands the job straight to the exporter with a
 * context built from the state.
 */
#include "commands/websites.hpp"

#include <nlohmann/json.hpp>

#include "commands/publish_context.hpp"
#include "export/target_secrets.hpp"
#include "export/website_fields.hpp"
#include "export/website_publish.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace quillory::commands {
namespace {

// Whether the stored target is this website as far as its login goes.
std::expected<bool, AppError> same_login(const exports::PublishContext& ctx, std::string_view id,
                                         const exports::WebsiteConfig& config) {
  auto row = db::fetch_export_target(ctx.pool, id);
  if (!row) return std::unexpected(row.error());
  // A missing row or a target of another kind is a plain "no", not an error, so the callers treat
  // it as a website whose secret is not yet known.
  if (!*row || (*row)->kind != "website") return false;
  // A stored config that does not parse also counts as a different login. The comparison is exact:
  // changing only the address or the header name is enough to make the stored secret unusable.
  auto stored = exports::parse_website_config(**row);
  return stored && stored->url == config.url && stored->auth == config.auth &&
         stored->auth_header == config.auth_header;
}

// The fixed article every test sends: nothing is read from the disk or the database.
exports::WebsiteArticle sample_article() {
  using nlohmann::json;
  // The JSON library reads a braced list of string-keyed pairs as an object. The extra braces
  // around the text node therefore matter: they keep "content" an array of one node instead of
  // turning it into the node itself.
  const json heading = {{"type", "heading"},
                        {"attrs", {{"level", 1}}},
                        {"content", {{{"type", "text"}, {"text", "Quillory test article"}}}}};
  const json paragraph = {
      {"type", "paragraph"},
      {"content",
       {{{"type", "text"},
         {"text", "This is a test from Quillory to check the connection. You can delete it."}}}}};
  return {.faq = {},
          .title = "Quillory test article",
          .language = "en",
          .document = {{"type", "doc"}, {"content", {heading, paragraph}}},
          .seo = {.meta_title = "Quillory test article",
                  .meta_description = "A test article sent by Quillory to check the connection.",
                  .slug = "quillory-test-article",
                  .keywords = {"test"}},
          .status = "draft",
          .word_count = 20,
          .source_url = std::nullopt};
}

}  // namespace

std::expected<std::vector<db::ExportTarget>, AppError> save_website_target(
    const app::CallEnv& env, std::optional<std::string> id, std::string name,
    exports::WebsiteConfig config, std::optional<std::string> secret) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto valid = exports::validate_website_target(config);
  if (!valid) return std::unexpected(valid.error());
  // Chosen before anything is stored, because the secret and the row must share this id.
  const std::string target_id = id ? std::move(*id) : util::random_uuid_hex();
  // A typed secret is stored without comparing logins, as it was given for this very config. It
  // goes in before the row, so a failing secret store leaves the row unsaved.
  if (auto typed = typed_text(secret)) {
    auto stored = ctx.secrets.set(target_id, *typed);
    if (!stored) return std::unexpected(stored.error());
  } else if (valid->auth != "none") {
    auto stored = ctx.secrets.get(target_id);
    if (!stored) return std::unexpected(stored.error());
    auto same = same_login(ctx, target_id, *valid);
    if (!same) return std::unexpected(same.error());
    // Both conditions are needed: a secret must exist and the login must be unchanged. Editing
    // just the name of a saved target passes; moving it to a new address without typing the secret
    // is refused.
    if (!*stored || !*same)
      return std::unexpected(AppError::invalid_input(std::string(kEnterWebsiteSecret)));
  }
  std::string shown(util::unicode::trim(name));
  // A name of nothing but white space falls back to one derived from the validated address.
  if (shown.empty()) shown = exports::default_website_name(valid->url);
  auto saved =
      db::save_export_target(ctx.pool, {.id = target_id,
                                        .kind = "website",
                                        .name = std::move(shown),
                                        .base_url = valid->url,
                                        .username = valid->auth_header,
                                        .config_json = exports::serialize_website_config(*valid)});
  if (!saved) return std::unexpected(saved.error());
  return export_target_list(*env.state);
}

std::expected<exports::SendResult, AppError> test_website_target(
    const app::CallEnv& env, std::optional<std::string> id, exports::WebsiteConfig config,
    std::optional<std::string> secret) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto valid = exports::validate_website_target(config);
  if (!valid) return std::unexpected(valid.error());
  std::optional<std::string> used = typed_text(secret);
  // A typed secret skips the lookup, and without an id there is no saved target to look up.
  if (!used && id) {
    auto same = same_login(ctx, *id, *valid);
    if (!same) return std::unexpected(same.error());
    // On a different login `used` stays empty and the sample is still sent, so the website's own
    // answer shows whether it needs a secret. The stored secret is not even read in that case.
    if (*same) {
      auto stored = ctx.secrets.get(*id);
      if (!stored) return std::unexpected(stored.error());
      used = std::move(*stored);
    }
  }
  // Images are inlined as data only for the "json" setting, so the test builds its fields in the
  // form the config asks for.
  const auto values = exports::website_field_values(
      sample_article(), {},
      valid->images == "json" ? exports::InlineData::yes : exports::InlineData::no, ctx.clock);
  auto sent = exports::send_to_website(*valid, used, exports::map_website_fields(values, *valid),
                                       {}, exports::SendKind::test, ctx.website_limits);
  // The sample goes as a draft: the site published nothing, as a draft publication says.
  if (sent && sent->ok) sent->message = exports::kSavedAsDraft;
  return sent;
}

std::expected<exports::SendResult, AppError> publish_to_website(const app::CallEnv& env,
                                                                std::string job_id,
                                                                std::string target_id,
                                                                std::string status) {
  // The status is passed on as given; checking it is left to the shared publishing operation.
  return exports::publish_job_to_website(publish_context(*env.state), job_id, target_id, status);
}

}  // namespace quillory::commands
