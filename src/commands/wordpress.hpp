// The WordPress target commands (save, connection test) and publishing an
// article to a WordPress site at once, with the preparation that scheduling
// on a site shares.
//
// A stored application password goes only to the site it was saved for:
// the same kind, normalised address and user name; anything else must be
// given the password again. Only targets of kind "wordpress" are published
// to as WordPress. Passwords never reach a row, a reply or a log. Blocking;
// any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/settings_store.hpp"
#include "app/app_state.hpp"
#include "db/export.hpp"
#include "error.hpp"
#include "export/publish_context.hpp"
#include "export/wordpress.hpp"

namespace quillory::commands {

inline constexpr std::string_view kPasteWordPressPassword =
    "Paste the application password from WordPress (Users → Profile → Application Passwords).";
inline constexpr std::string_view kPasteToTest =
    "Paste the application password to test the connection.";
inline constexpr std::string_view kNotWordPress = "That site is not a WordPress site.";

std::expected<std::vector<db::ExportTarget>, AppError> save_wordpress_target(
    const app::CallEnv& env, std::optional<std::string> id, std::string name, std::string base_url,
    std::string username, std::optional<std::string> app_password);

// "Connected as {name}."; every failure is an AppError. Stores nothing.
std::expected<ai::ConnectionTest, AppError> test_wordpress_target(
    const app::CallEnv& env, std::optional<std::string> id, std::string base_url,
    std::string username, std::optional<std::string> app_password);

std::expected<exports::PublishResult, AppError> publish_to_wordpress(const app::CallEnv& env,
                                                                     std::string job_id,
                                                                     std::string target_id,
                                                                     std::string status);

// The stored WordPress site: not_found "That site is no longer connected.";
// invalid_input kNotWordPress for a target of another kind; then
// exports::load_export_target's errors.
std::expected<exports::WordPressSite, AppError> load_wordpress_site(
    const exports::PublishContext& ctx, std::string_view target_id);

// The job's article to the site: its stored document and title, the search
// data of its "article.json" (none when it does not read), "publish" for
// exactly that status else "draft", and a "future" post when `date` is given.
std::expected<exports::PublishResult, AppError> publish_article_to_wordpress(
    const exports::PublishContext& ctx, const exports::WordPressSite& site, std::string_view job_id,
    std::string_view status, std::optional<std::int64_t> date);

}  // namespace quillory::commands
