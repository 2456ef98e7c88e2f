/*
 * Builds the texts that ask a model for a social post, and weighs the answer the way X does. The
 * prompt functions fill fixed constants with the title, article, language and voice, while
 * social_post_too_long decides by platform whether to weigh the whole post, each thread part or
 * nothing. Weighing runs through x_post_length, which normalizes the text, gives each link a flat
 * weight and passes the stretches between links to x_text_length. A weight over the limit is
 * handed back to the caller, and social_rewrite_message can put it into the next request.
 */
#include "export/social.hpp"

#include <fmt/format.h>

#include "export/x_links.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "util/unicode_layout.hpp"

namespace quillory::exports {
namespace {

// Both line breaks belong to the separator, so a "---" on the very first or last line, or one
// followed by a space, does not split the thread.
constexpr std::string_view kThreadSeparator = "\n---\n";

// Used as a run-time format string with one placeholder, the language. The compiler does not check
// it, so a literal brace added here must be doubled or fmt throws when the prompt is built.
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

// Indexed by the value of SocialPlatform, so the rows must stay in the order of the enum: a
// swapped row would compile and send the wrong instruction. The two X rows share a name and differ
// in instruction and token budget.
constexpr std::array<SocialPlatformText, 5> kPlatforms{{
    {"LinkedIn",
     "A LinkedIn post of 150 to 250 words. The first line is a hook that stands alone (it is all "
     "people see before \"see more\"): a concrete insight, a problem or a surprising fact from "
     "the article. Then short paragraphs of 1 to 2 sentences with a blank line between them, "
     "professional but human. End with one question that invites comments, then 3 to 5 relevant "
     "hashtags on the last line. At most 2 emojis, none in the first line. No links in the text; "
     "write \"Link in the first comment\" as the final line before the hashtags.",
     900},
    {"Facebook",
     "A Facebook post of 60 to 120 words. Conversational and friendly, as if talking to "
     "followers. Open with a hook, give the one most useful takeaway of the article, and end "
     "with a question that invites replies. Up to 3 emojis. At most 2 hashtags. No links in the "
     "text; end with the line \"Read the full article: [link]\".",
     900},
    {"Instagram",
     "An Instagram caption of 100 to 150 words. The first line is a strong hook (only about 125 "
     "characters show before \"more\"). Use short lines and blank lines for rhythm, 1 to 4 "
     "emojis, a clear takeaway, and a call to action such as \"Save this for later\" or \"Link "
     "in bio\". Finish with a blank line and 8 to 12 relevant hashtags (mix broad and specific). "
     "After the hashtags add one line starting with \"Image idea:\" that suggests what picture "
     "or carousel to pair it with, based on the article.",
     900},
    {"X",
     "A single post for X of at most 270 characters including spaces and hashtags. One sharp "
     "insight or takeaway from the article, no filler, at most 1 hashtag, no emojis unless they "
     "add meaning. Do not include a link.",
     300},
    {"X",
     "A thread for X of 5 to 7 posts. Post 1 is the hook (a promise or a sharp insight) and ends "
     "with \"\U0001F9F5\". Each following post makes one point from the article in at most 270 "
     "characters, and the last post gives the takeaway and says the full article is linked. "
     "Number them like \"1/6\". Separate posts with a line containing only \"---\". At most 2 "
     "hashtags in the whole thread.",
     1400},
}};

// X's weight of a character that is neither in a link nor in an emoji.
std::size_t x_weight(char32_t c) {
  // The gaps matter: an em dash (U+2014) lies inside a range and weighs 1, while an ellipsis
  // (U+2026) lies between two ranges and weighs 2.
  const bool light = c <= 0x10FF || (c >= 0x2000 && c <= 0x200D) || (c >= 0x2010 && c <= 0x201F) ||
                     (c >= 0x2032 && c <= 0x2037);
  return light ? 1 : 2;
}

// The weight of a text without links, one grapheme cluster at a time.
std::size_t x_text_length(std::string_view text) {
  // The cluster ends are offsets into UTF-16 units, so the text is converted once and sliced in
  // that form.
  const std::u16string units = util::unicode::to_utf16(text);
  std::size_t total = 0;
  std::size_t start = 0;
  for (std::size_t end : util::unicode::grapheme_ends(units)) {
    const std::u16string_view cluster = std::u16string_view(units).substr(start, end - start);
    // Tested before single characters are weighed: three emoji joined by two U+200D would
    // otherwise add up to 3 * 2 + 2 * 1 = 8 instead of 2.
    if (util::unicode::is_emoji_cluster(cluster)) {
      total += 2;
    } else {
      // A cluster may hold several characters, and each one is weighed: "q" with a combining acute
      // has no composed form in NFC and counts 2.
      for (char32_t c : util::unicode::decode(util::unicode::utf16_to_utf8(cluster)))
        total += x_weight(c);
    }
    start = end;
  }
  return total;
}

// Gives the weight itself and not just a yes, because the rewrite message quotes it. A weight of
// 280 fits; 281 is returned.
std::optional<std::size_t> over_limit(std::string_view text) {
  const std::size_t count = x_post_length(text);
  if (count > kXPostLimit) return count;
  return std::nullopt;
}

std::optional<std::size_t> thread_too_long(std::string_view post) {
  while (true) {
    const std::size_t cut = post.find(kThreadSeparator);
    // When no separator is left, cut is npos and substr takes the whole rest, so the last part is
    // weighed before the loop ends. An empty part weighs 0 and fits.
    if (auto count = over_limit(util::unicode::trim(post.substr(0, cut)))) return count;
    if (cut == std::string_view::npos) return std::nullopt;
    // Must follow the npos test, since adding to npos would wrap. The separator's closing line
    // break goes too, so of two "---" lines in a row the second stays as text of the next part.
    post.remove_prefix(cut + kThreadSeparator.size());
  }
}

}  // namespace

std::size_t x_post_length(std::string_view post) {
  // Normalizing comes first because it changes the count: "e" plus a combining acute weighs 2, the
  // composed letter 1. The link offsets below refer to this normalized copy, not to post.
  const std::string text = util::unicode::to_nfc(post);
  std::size_t total = 0;
  std::size_t from = 0;
  for (const XLink& link : find_x_links(text)) {
    // Adds the text before the link and then the link's flat weight: "Read " and a link give 5 +
    // 23 = 28. The links must come in text order without overlapping, or the subtraction would
    // wrap.
    total += x_text_length(std::string_view(text).substr(from, link.begin - from)) + kXLinkLength;
    from = link.end;
  }
  // The text after the last link, or the whole text when there was none.
  return total + x_text_length(std::string_view(text).substr(from));
}

const SocialPlatformText& social_platform_text(SocialPlatform platform) {
  // The reference points into a constant table and stays valid for the whole run. The index is not
  // checked, so platform must be one of the declared values.
  return kPlatforms[static_cast<std::size_t>(platform)];
}

std::string social_user_prompt(std::string_view title, std::string_view article_text,
                               SocialPlatform platform) {
  const SocialPlatformText& text = social_platform_text(platform);
  return fmt::format("Article title: {}\n\nArticle:\n{}\n\nWrite this for {}: {}", title,
                     article_text, text.name, text.instruction);
}

std::string social_rewrite_message(std::size_t count) {
  return fmt::format(
      "That is too long: one post has {} characters and the limit is {}. Rewrite it shorter, "
      "keeping the same meaning, and answer with the post text only.",
      count, kXPostLimit);
}

std::string with_brand_voice(std::string_view language, std::optional<std::string_view> voice) {
  // Only the fixed text is parsed as a format. The voice is appended afterwards, so braces in it
  // come through as typed.
  std::string out = fmt::format(fmt::runtime(kSystemText), language);
  if (voice) {
    out += "\nWrite in this brand voice (it never allows inventing facts):\n";
    out += *voice;
    out += "\n";
  }
  return out;
}

std::optional<std::size_t> social_post_too_long(SocialPlatform platform, std::string_view post) {
  // There is no default label, so a compiler that warns about unhandled enum values can point here
  // when a platform is added.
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
