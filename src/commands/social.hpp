// The social post command: exports::write_social_post with the program's
// router and database. Blocking; any command thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "error.hpp"
#include "export/social_post.hpp"

namespace quillory::commands {

using exports::kSocialArticleWords;

// The post, or exports::write_social_post's errors.
std::expected<std::string, AppError> generate_social_post(const app::AppState& state,
                                                          std::string_view job_id,
                                                          exports::SocialPlatform platform);

}  // namespace quillory::commands
