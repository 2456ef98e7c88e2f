/*
 * Loads a job and its article, turns them into one chat request and asks the model for the post,
 * at most twice. Each reply is cleaned before it is weighed, and an over-long first one is added
 * to the same request with a demand to shorten it, so the second call sees the whole exchange. Any
 * failed step returns its error and no post.
 */
#include "export/social_post.hpp"

#include "db/jobs.hpp"
#include "export/plain_text.hpp"
#include "export/website_publish.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

namespace uni = util::unicode;

// The article's plain text as its first words (util::take_words), one space
// between white-space pieces.
std::string article_words(const nlohmann::json& document) {
  return util::take_words(article_plain_text(document), kSocialArticleWords);
}

// Trimmed, then every double quote at either end gone, then trimmed again.
std::string clean_post(std::string_view reply) {
  // Works on views into reply and copies only at the end. A reply made only of quotes ends up
  // empty, which stops both loops.
  std::string_view post = uni::trim(reply);
  while (post.starts_with('"')) post.remove_prefix(1);
  while (post.ends_with('"')) post.remove_suffix(1);
  return std::string(uni::trim(post));
}

ai::ChatMessage text_message(ai::Role role, std::string text) {
  return {role, {ai::TextPart{std::move(text)}}};
}

}  // namespace

std::expected<std::string, AppError> write_social_post(ai::AiRouter& router, const db::Pool& pool,
                                                       std::string_view job_id,
                                                       SocialPlatform platform) {
  auto job = db::fetch_job(pool, job_id);
  if (!job) return std::unexpected(job.error());
  auto article = load_job_article(pool, job_id);
  if (!article) return std::unexpected(article.error());

  ai::ChatRequest request;
  request.messages.push_back(text_message(
      ai::Role::user,
      social_user_prompt(article->record.title, article_words(article->document), platform)));
  request.system = with_brand_voice(article->record.language, job->options.brand_voice);
  request.temperature = 0.7F;
  request.max_tokens = social_platform_text(platform).max_tokens;

  std::string post;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto reply = router.router_complete(job->routing, job->options.ai_mode, ai::RouteStep::write,
                                        request, {}, {});
    // This holds for the second call too: if it fails, the over-long first post is not returned in
    // its place.
    if (!reply)
      return std::unexpected(AppError::invalid_state(ai::ai_error_user_message(reply.error())));
    post = clean_post(reply->text);
    const auto too_long = social_post_too_long(platform, post);
    // The second round leaves here whatever the weight, so no rewrite is requested that nobody
    // would send.
    if (!too_long || attempt == 1) break;
    // The post goes in as the assistant's turn before the user's complaint, which keeps the roles
    // alternating and shows the model the text it must shorten.
    request.messages.push_back(text_message(ai::Role::assistant, post));
    request.messages.push_back(text_message(ai::Role::user, social_rewrite_message(*too_long)));
  }
  return post;
}

}  // namespace quillory::exports
