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

/** The counter in UTF-16 code units, with the platform's limit when it has one. */
export function counter(platform: SocialPlatform, text: string): { label: string; over: boolean } {
  const limit = limits[platform];
  const shown = limit === undefined ? `${text.length}` : `${text.length}/${limit}`;
  return { label: `${shown} characters`, over: limit !== undefined && text.length > limit };
}
