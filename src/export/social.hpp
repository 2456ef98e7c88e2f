// The fixed parts of a social-post request for a finished article: the
// platforms with the name, instruction and reply budget each is asked
// with, the system text with the article's language and brand voice, the
// user prompt, the length rule of X that the model's answer is checked
// against and the message that asks for a shorter post.
//
// Lengths are counted as X counts them (x_post_length). Pure functions;
// any thread.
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

inline constexpr std::size_t kXPostLimit = 280;  // characters per post on X, by X's weights
inline constexpr std::size_t kXLinkLength = 23;  // what any link counts on X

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

// The length X gives a post, of its text in NFC: a character of U+0000 to
// U+10FF (Latin, Greek, Cyrillic, Hebrew, Arabic, Devanagari, Thai, …),
// U+2000 to U+200D, U+2010 to U+201F or U+2032 to U+2037 counts 1, any
// other (Han, Kana, Hangul, most signs) 2; an emoji counts 2 whatever
// characters make it (a flag, a skin tone, a family); a link counts 23,
// from where X starts it to where X ends it (find_x_links: with or without
// a scheme, never "http://localhost:8080", without a trailing "." or a CJK
// character after it).
std::size_t x_post_length(std::string_view post);

// Nothing when the post fits its platform. x_post: the whole untrimmed
// post may weigh 280 (x_post_length), else its weight. x_thread: the post
// split at each exact "\n---\n", every part trimmed of White_Space may
// weigh 280, else the weight of the first part over. Other platforms
// always fit.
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
