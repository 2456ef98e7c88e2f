// The custom website target commands (save, and a test with a fixed sample
// article) and publishing an article to a website at once.
//
// A stored token or key goes only to the website it was saved for: the same
// kind, address, authentication type and user or header name; anything
// else must be given the secret again. Publishing is the one operation the
// scheduler's local send shares (exports::publish_job_to_website). Secrets
// never reach a row, `config_json`, a reply or a log. Blocking; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "db/export.hpp"
#include "error.hpp"
#include "export/website_config.hpp"
#include "export/website_send.hpp"

namespace quillory::commands {

inline constexpr std::string_view kEnterWebsiteSecret =
    "Enter the token or key your website expects.";

std::expected<std::vector<db::ExportTarget>, AppError> save_website_target(
    const app::CallEnv& env, std::optional<std::string> id, std::string name,
    exports::WebsiteConfig config, std::optional<std::string> secret);

// Sends the sample article with the test mark; the website's answer, any
// status, is the SendResult. Stores nothing.
std::expected<exports::SendResult, AppError> test_website_target(const app::CallEnv& env,
                                                                 std::optional<std::string> id,
                                                                 exports::WebsiteConfig config,
                                                                 std::optional<std::string> secret);

std::expected<exports::SendResult, AppError> publish_to_website(const app::CallEnv& env,
                                                                std::string job_id,
                                                                std::string target_id,
                                                                std::string status);

}  // namespace quillory::commands
