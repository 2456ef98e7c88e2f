// The platforms a social post is written for, in the order of their
// buttons, and how the post's text box and counter are sized and read.
import type { SocialPlatform } from "../../lib/bindings";

export const socialPlatforms: readonly { platform: SocialPlatform; label: string }[] = [
  { platform: "linkedin", label: "LinkedIn" },
  { platform: "facebook", label: "Facebook" },
  { platform: "instagram", label: "Instagram" },
  { platform: "x_post", label: "X post" },
  { platform: "x_thread", label: "X thread" },
];

const limits: Partial<Record<SocialPlatform, number>> = { x_post: 280 };

/** The text's lines plus one, at least 5 and at most 16. */
export function boxRows(text: string): number {
  return Math.min(16, Math.max(5, text.split("\n").length + 1));
}

// X's weights: a character of U+0000 to U+10FF, U+2000 to U+200D, U+2010
// to U+201F or U+2032 to U+2037 counts 1, any other 2; an emoji counts 2
// whatever characters make it; a link counts 23. The core checks posts the
// same way.
const xLink = /(?<![A-Za-z0-9])https?:\/\/\S*/giu;
const emoji = /\p{Emoji_Presentation}|\p{Emoji}[\uFE0F\u20E3]/u;
const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

function xWeight(codePoint: number): number {
  const light =
    codePoint <= 0x10ff ||
    (codePoint >= 0x2000 && codePoint <= 0x200d) ||
    (codePoint >= 0x2010 && codePoint <= 0x201f) ||
    (codePoint >= 0x2032 && codePoint <= 0x2037);
  return light ? 1 : 2;
}

function xTextLength(text: string): number {
  let total = 0;
  for (const { segment } of graphemes.segment(text)) {
    if (emoji.test(segment)) total += 2;
    else for (const c of segment) total += xWeight(c.codePointAt(0) ?? 0);
  }
  return total;
}

/** A post's length as X counts it. */
export function xPostLength(post: string): number {
  const text = post.normalize("NFC");
  let total = 0;
  let from = 0;
  for (const link of text.matchAll(xLink)) {
    total += xTextLength(text.slice(from, link.index)) + 23;
    from = (link.index ?? 0) + link[0].length;
  }
  return total + xTextLength(text.slice(from));
}

/**
 * The counter with the platform's limit when it has one: an X post as X
 * weighs it, other posts in UTF-16 code units.
 */
export function counter(platform: SocialPlatform, text: string): { label: string; over: boolean } {
  const limit = limits[platform];
  if (limit === undefined) return { label: `${text.length} characters`, over: false };
  const length = xPostLength(text);
  return { label: `${length}/${limit} characters`, over: length > limit };
}
