#include "export/social.hpp"

#include <fmt/format.h>

#include "util/unicode.hpp"

namespace quillory::exports {
namespace {

constexpr std::string_view kThreadSeparator = "\n---\n";

constexpr std::string_view kSystemText =
    "You are a social media copywriter. You write posts that promote a blog article, using "
    "only what the article says.\n"
    "Rules you must never break:\n"
    "- Only use facts, numbers and names that appear in the article. Never invent statistics, "
    "results or quotes.\n"
    "- Write in the language of the article ({}), in plain everyday words.\n"
    "- Sound like a person, not a brand: no \"unlock\", \"game-changer\", \"dive into\", \"in "
    "today's world\" or \"excited to share\".\n"
    "- Give the reader one clear reason to care in the first line.\n"
    "- Output only the post text, with no explanation, no title and no surrounding quotation "
    "marks.";

std::optional<std::size_t> over_limit(std::string_view text) {
  const std::size_t count = util::unicode::char_count(text);
  if (count > kXPostLimit) return count;
  return std::nullopt;
}

std::optional<std::size_t> thread_too_long(std::string_view post) {
  while (true) {
    const std::size_t cut = post.find(kThreadSeparator);
    if (auto count = over_limit(util::unicode::trim(post.substr(0, cut)))) return count;
    if (cut == std::string_view::npos) return std::nullopt;
    post.remove_prefix(cut + kThreadSeparator.size());
  }
}

}  // namespace

std::string with_brand_voice(std::string_view language, std::optional<std::string_view> voice) {
  std::string out = fmt::format(fmt::runtime(kSystemText), language);
  if (voice) {
    out += "\nWrite in this brand voice (it never allows inventing facts):\n";
    out += *voice;
    out += "\n";
  }
  return out;
}

std::optional<std::size_t> social_post_too_long(SocialPlatform platform, std::string_view post) {
  switch (platform) {
    case SocialPlatform::x_post: return over_limit(post);
    case SocialPlatform::x_thread: return thread_too_long(post);
    case SocialPlatform::linkedin:
    case SocialPlatform::facebook:
    case SocialPlatform::instagram: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace quillory::exports
