// The fixed parts of a social-post request for a finished article: the
// platforms with the name, instruction and reply budget each is asked
// with, the system text with the article's language and brand voice, the
// user prompt, the length rule of X that the model's answer is checked
// against and the message that asks for a shorter post.
//
// Lengths count Unicode scalar values (a combining accent, each half of a
// flag and each of CR LF count one). Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json_codec.hpp"

namespace quillory::exports {

enum class SocialPlatform { linkedin, facebook, instagram, x_post, x_thread };

inline constexpr std::size_t kXPostLimit = 280;  // characters per post on X

struct SocialPlatformText {
  std::string_view name;         // the platform as the model reads it: "LinkedIn", …, "X"
  std::string_view instruction;  // what to write, one fixed text
  std::uint32_t max_tokens = 0;  // reply budget in tokens
};

const SocialPlatformText& social_platform_text(SocialPlatform platform);

// "Article title: {title}\n\nArticle:\n{text}\n\nWrite this for {name}:
// {instruction}".
std::string social_user_prompt(std::string_view title, std::string_view article_text,
                               SocialPlatform platform);

// The user message after an over-long post of `count` characters.
std::string social_rewrite_message(std::size_t count);

// The seven fixed lines joined with "\n", the language in the fourth; with
// a voice (also an empty one), then "\nWrite in this brand voice (it never
// allows inventing facts):\n", the voice unchanged and "\n".
std::string with_brand_voice(std::string_view language, std::optional<std::string_view> voice);

// Nothing when the post fits its platform. x_post: the whole untrimmed
// post may hold 280 characters, else its count. x_thread: the post split
// at each exact "\n---\n", every part trimmed of White_Space may hold 280,
// else the count of the first part over. Other platforms always fit.
std::optional<std::size_t> social_post_too_long(SocialPlatform platform, std::string_view post);

}  // namespace quillory::exports

namespace quillory::util::json {

// The platforms travel as their snake_case names, in declared order.
template <>
struct EnumNames<exports::SocialPlatform> {
  static constexpr std::string_view name = "SocialPlatform";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 5> names = {"linkedin", "facebook", "instagram",
                                                            "x_post", "x_thread"};
};

}  // namespace quillory::util::json
