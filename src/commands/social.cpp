/*
 * Hands one job's social post to the exporter with the router and database of the program's state,
 * and passes the text or error back unchanged.
 */
#include "commands/social.hpp"

#include "export/social_post.hpp"
#include "jobs/queue.hpp"

namespace quillory::commands {

std::expected<std::string, AppError> generate_social_post(const app::AppState& state,
                                                          std::string_view job_id,
                                                          exports::SocialPlatform platform) {
  return exports::write_social_post(*state.router, state.queue->db(), job_id, platform);
}

}  // namespace quillory::commands
