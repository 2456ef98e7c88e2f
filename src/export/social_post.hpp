// One social post for LinkedIn, Facebook, Instagram, X or an X thread about
// a job's finished article, written by the model the job writes with,
// under the job's AI mode (in local mode nothing reaches a cloud provider).
// The window's command and the console program's export both call it.
//
// At most two model requests: an X post or thread part over 280
// characters on the first reply asks once for a shorter one, and the
// second reply is the answer whatever its length. Writes nothing but the
// router's usage counts. Blocking; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "ai/router.hpp"
#include "db/pool.hpp"
#include "error.hpp"
#include "export/social.hpp"

namespace quillory::exports {

inline constexpr std::size_t kSocialArticleWords = 3500;  // words of the article sent

// The post. not_found "job {id}"; load_job_article's errors (not_found
// "This video has no article yet.", internal with the reader's text);
// invalid_state with ai_error_user_message when a model call fails.
std::expected<std::string, AppError> write_social_post(ai::AiRouter& router, const db::Pool& pool,
                                                       std::string_view job_id,
                                                       SocialPlatform platform);

}  // namespace quillory::exports
