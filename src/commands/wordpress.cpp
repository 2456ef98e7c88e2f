/*
 * Saves and tests WordPress connections and publishes job articles to them. A connection is split
 * in two under one id: the password in the secret store, everything else in the export target row.
 * Saving settles address, user name and password before it writes the row; testing settles them
 * too but writes neither part. Publishing first turns the target id into a site with
 * load_wordpress_site, then passes it to publish_article_to_wordpress. These two take a
 * PublishContext instead of a CallEnv, so code outside a command call can use them.
 */
#include "commands/wordpress.hpp"

#include "commands/publish_context.hpp"
#include "export/target_secrets.hpp"
#include "export/website_publish.hpp"
#include "jobs/queue.hpp"
#include "util/fsio.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"
#include "writing/article.hpp"

namespace quillory::commands {
namespace {

// Gives the display name for a site saved without one. The counts 8 and 7 are the lengths of the
// prefixes tested on the same lines, so a prefix and its count must change together.
std::string without_scheme(std::string_view address) {
  while (address.starts_with("https://")) address.remove_prefix(8);
  while (address.starts_with("http://")) address.remove_prefix(7);
  return std::string(address);
}

// The site a stored password was saved for is the stored WordPress row.
bool saved_for(const std::optional<db::ExportTarget>& row, std::string_view base_url,
               std::string_view username) {
  // A missing row matches nothing, and the test for it must stay first because the rest
  // dereferences it. The comparison is exact, so callers pass a normalised address and a trimmed
  // user name, the forms save_wordpress_target stores.
  return row && row->kind == "wordpress" && row->base_url == base_url && row->username == username;
}

// The search data of the job's article file; none of its failures matters here.
writing::Seo article_seo(const std::filesystem::path& job_dir) {
  auto bytes = util::read_file_bytes(job_dir / writing::kArticleFile);
  if (!bytes) return {};
  auto article = writing::parse_article(*bytes);
  if (!article) return {};
  return article->seo;
}

// The password a save keeps: the stored one, only for the site it was saved for.
std::expected<void, AppError> keep_stored_password(const exports::PublishContext& ctx,
                                                   const std::string& id, std::string_view base_url,
                                                   std::string_view username) {
  // The result has two layers: the outer one reports a failure of the store, the inner one says
  // whether a password exists for this id. Only the second case ends in the request to paste one.
  auto stored = ctx.secrets.get(id);
  if (!stored) return std::unexpected(stored.error());
  auto row = db::fetch_export_target(ctx.pool, id);
  if (!row) return std::unexpected(row.error());
  // Changing the address or the user name of a saved site ends here unless a password is typed. So
  // does a freshly generated id, which has no row yet.
  if (!*stored || !saved_for(*row, base_url, username))
    return std::unexpected(AppError::invalid_input(std::string(kPasteWordPressPassword)));
  return {};
}

// The password a test may use: the typed one, else the stored one of the
// same site; the address is looked at only after the password.
std::expected<std::string, AppError> test_password(const exports::PublishContext& ctx,
                                                   const std::optional<std::string>& id,
                                                   std::string_view base_url,
                                                   std::string_view username,
                                                   const std::optional<std::string>& typed) {
  // A typed password wins without a look at the store or the row, so a site can be tested before
  // it is first saved.
  if (typed) return *typed;
  const auto refused = std::unexpected(AppError::invalid_input(std::string(kPasteToTest)));
  if (!id) return refused;
  auto stored = ctx.secrets.get(*id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return refused;
  auto row = db::fetch_export_target(ctx.pool, *id);
  if (!row) return std::unexpected(row.error());
  auto address = exports::normalize_wordpress_url(base_url);
  // With a stored password, an address that does not normalise gets the same refusal as a
  // different site. Its own error appears only when a password was typed, from the later check in
  // test_wordpress_target.
  if (!address || !saved_for(*row, *address, username)) return refused;
  return std::move(**stored);
}

}  // namespace

std::expected<std::vector<db::ExportTarget>, AppError> save_wordpress_target(
    const app::CallEnv& env, std::optional<std::string> id, std::string name, std::string base_url,
    std::string username, std::optional<std::string> app_password) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto address = exports::normalize_wordpress_url(base_url);
  if (!address) return std::unexpected(address.error());
  const std::string user(util::unicode::trim(username));
  if (user.empty())
    return std::unexpected(AppError::invalid_input("Enter the WordPress username."));
  // The id is settled before the password step because the secret and the row are both keyed by
  // it.
  const std::string target_id = id ? std::move(*id) : util::random_uuid_hex();
  // This must run before save_export_target: keep_stored_password compares the new address and
  // user with the row as it was, and after the write they would match every time.
  if (auto password = typed_text(app_password)) {
    auto stored = ctx.secrets.set(target_id, *password);
    if (!stored) return std::unexpected(stored.error());
  } else if (auto kept = keep_stored_password(ctx, target_id, *address, user); !kept) {
    return std::unexpected(kept.error());
  }
  std::string shown = std::string(util::unicode::trim(name));
  if (shown.empty()) shown = without_scheme(*address);
  // For an existing id this replaces the whole row, so a config_json left there is cleared.
  auto saved = db::save_export_target(ctx.pool, {.id = target_id,
                                                 .kind = "wordpress",
                                                 .name = std::move(shown),
                                                 .base_url = *address,
                                                 .username = user,
                                                 .config_json = std::nullopt});
  if (!saved) return std::unexpected(saved.error());
  return export_target_list(*env.state);
}

std::expected<ai::ConnectionTest, AppError> test_wordpress_target(
    const app::CallEnv& env, std::optional<std::string> id, std::string base_url,
    std::string username, std::optional<std::string> app_password) {
  const exports::PublishContext ctx = publish_context(*env.state);
  const std::string user(util::unicode::trim(username));
  // Called before the address is checked, so a missing password is reported ahead of a malformed
  // address.
  auto password = test_password(ctx, id, base_url, user, typed_text(app_password));
  if (!password) return std::unexpected(password.error());
  auto address = exports::normalize_wordpress_url(base_url);
  if (!address) return std::unexpected(address.error());
  auto name = exports::test_wordpress_connection(
      {.base_url = *address, .username = user, .app_password = std::move(*password)},
      ctx.wordpress_limits);
  if (!name) return std::unexpected(name.error());
  return ai::ConnectionTest{.ok = true, .message = "Connected as " + *name + ".", .models = {}};
}

std::expected<exports::PublishResult, AppError> publish_to_wordpress(const app::CallEnv& env,
                                                                     std::string job_id,
                                                                     std::string target_id,
                                                                     std::string status) {
  const exports::PublishContext ctx = publish_context(*env.state);
  auto site = load_wordpress_site(ctx, target_id);
  if (!site) return std::unexpected(site.error());
  return publish_article_to_wordpress(ctx, *site, job_id, status, std::nullopt);
}

std::expected<exports::WordPressSite, AppError> load_wordpress_site(
    const exports::PublishContext& ctx, std::string_view target_id) {
  auto row = db::fetch_export_target(ctx.pool, target_id);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(AppError::not_found("That site is no longer connected."));
  // A website's token must never travel as a WordPress password.
  if ((*row)->kind != "wordpress")
    return std::unexpected(AppError::invalid_input(std::string(kNotWordPress)));
  // Loading starts again from the id and not from the row just read, so the kind test has to come
  // first.
  return exports::load_export_target(ctx, target_id);
}

std::expected<exports::PublishResult, AppError> publish_article_to_wordpress(
    const exports::PublishContext& ctx, const exports::WordPressSite& site, std::string_view job_id,
    std::string_view status, std::optional<std::int64_t> date) {
  // Title and document come from the database, while the search data comes from a file in the job
  // folder; only a failure of the former stops the publishing.
  auto article = exports::load_job_article(ctx.pool, job_id);
  if (!article) return std::unexpected(article.error());
  const std::filesystem::path job_dir = ctx.job_dir(job_id);
  // The comparison is case-sensitive: "Publish" is sent as "draft", like every other unrecognised
  // value.
  return exports::publish_wordpress_post(
      site, article->record.title, article->document, article_seo(job_dir), job_dir,
      status == "publish" ? "publish" : "draft", date, ctx.wordpress_limits);
}

}  // namespace quillory::commands
