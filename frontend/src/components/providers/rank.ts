// Orders the model ids a provider's connection test returned, drops the ones
// that cannot write articles and marks the best and the fast choices.
import type { ProviderKind } from "@/lib/bindings";

export type ChoiceBadge = "best" | "fast" | "power";

export interface ModelChoice {
  id: string;
  label: string;
  note: string;
  badge: ChoiceBadge | null;
  rank: number;
}

const excludedWords = [
  "embed", "whisper", "tts", "dall-e", "moderation", "realtime", "audio", "transcribe", "image", "sora",
  "search", "codex", "davinci", "babbage", "instruct", "computer-use", "live", "preview", "vision", "chat-latest",
];

const hasExcludedWord = (id: string) => excludedWords.some((word) => id.includes(word));
const snapshotSuffix = /-(\d{4}-\d{2}-\d{2}|\d{4}|\d{8})$/;

// 1000 × version, rounded so that 4.1 gives 4100 and not a hair more.
const versionPart = (version: number) => Math.round(version * 1000);

const choice = (id: string, rank: number, note: string, badge: ChoiceBadge | null): ModelChoice => ({
  id,
  label: id,
  note,
  badge,
  rank,
});

// Array.prototype.sort is stable, so equal ranks keep the input's order.
const byRank = (choices: ModelChoice[]) => choices.sort((a, b) => b.rank - a.rank);

// After sorting, only the first entry marked "best" keeps the mark.
function oneBest(choices: ModelChoice[]): ModelChoice[] {
  let seen = false;
  return choices.map((entry) => {
    if (entry.badge !== "best") return entry;
    if (seen) return { ...entry, badge: null };
    seen = true;
    return entry;
  });
}

const openAiVariants: { test: (variant: string) => boolean; weight: number; note: string; badge: ChoiceBadge | null }[] = [
  { test: (v) => v === "", weight: 500, note: "Highest quality", badge: null },
  { test: (v) => v.includes("sol"), weight: 550, note: "Recommended: the best writing quality, about 50 cents a review", badge: null },
  { test: (v) => v.includes("nano"), weight: 100, note: "Fastest, lowest cost", badge: "fast" },
  { test: (v) => v.includes("mini"), weight: 300, note: "Fast and affordable", badge: "fast" },
  { test: (v) => v.includes("pro"), weight: 400, note: "Most powerful, slow and expensive", badge: "power" },
  { test: () => true, weight: 450, note: "Newer model", badge: null },
];

function rankOpenAi(ids: string[]): ModelChoice[] {
  const entries: (ModelChoice & { weight: number })[] = [];
  for (const id of ids) {
    if (!/^gpt-\d/.test(id) || snapshotSuffix.test(id) || hasExcludedWord(id)) continue;
    const match = /^gpt-(\d+(?:\.\d+)?)-?/.exec(id)!;
    const version = Number(match[1]);
    if (version < 4) continue;
    const variant = id.slice(match[0].length);
    const rule = openAiVariants.find((entry) => entry.test(variant))!;
    entries.push({ ...choice(id, versionPart(version) + rule.weight, rule.note, rule.badge), weight: rule.weight });
  }
  const top = (candidates: typeof entries) =>
    candidates.reduce<(typeof entries)[number] | undefined>((best, e) => (!best || e.rank > best.rank ? e : best), undefined);
  const best = top(entries.filter((e) => e.weight >= 500));
  if (best) best.badge = "best";
  const drafts = top(entries.filter((e) => e.badge === "fast" && e.weight === 300));
  if (drafts) drafts.note = "Fast and affordable, good for drafts";
  return byRank(entries.map(({ weight: _, ...entry }) => entry));
}

const anthropicFamilies: Record<string, { weight: number; note: string; badge: ChoiceBadge }> = {
  fable: { weight: 500, note: "Most powerful", badge: "power" },
  opus: { weight: 480, note: "Most powerful", badge: "power" },
  sonnet: {
    weight: 460,
    note: "Recommended: best balance of quality, speed and price for writing (about 20 cents a review)",
    badge: "best",
  },
  haiku: { weight: 200, note: "Fast and affordable", badge: "fast" },
};

// The first digit run followed by a hyphen is the major number; digits right
// after that hyphen are the minor one, unless they are an eight-digit date
// (claude-sonnet-4-20250514 is version 4).
export function anthropicVersion(id: string): number {
  const match = /(\d+)-(\d*)/.exec(id);
  if (!match) return 0;
  const minor = match[2];
  if (minor === "" || minor.length === 8) return Number(match[1]);
  return Number(`${match[1]}.${minor}`);
}

function rankAnthropic(ids: string[]): ModelChoice[] {
  const entries: ModelChoice[] = [];
  for (const id of ids) {
    if (!id.startsWith("claude-")) continue;
    const found = Object.keys(anthropicFamilies)
      .map((word) => ({ word, at: id.indexOf(word) }))
      .filter((entry) => entry.at >= 0)
      .sort((a, b) => a.at - b.at)[0];
    if (!found) continue;
    const family = anthropicFamilies[found.word];
    entries.push(choice(id, versionPart(anthropicVersion(id)) + family.weight, family.note, family.badge));
  }
  return oneBest(byRank(entries));
}

function rankGemini(ids: string[]): ModelChoice[] {
  const entries: ModelChoice[] = [];
  for (const raw of ids) {
    const id = raw.startsWith("models/") ? raw.slice("models/".length) : raw;
    if (!/^gemini-\d/.test(id) || hasExcludedWord(id)) continue;
    if (["exp", "tts", "embedding", "thinking"].some((word) => id.includes(word))) continue;
    const version = Number(/^gemini-(\d+(?:\.\d+)?)/.exec(id)![1]);
    const base = versionPart(version);
    if (id.includes("pro")) entries.push(choice(id, base + 500, "Highest quality", "best"));
    else if (id.includes("lite")) entries.push(choice(id, base + 100, "Fastest, lowest cost", "fast"));
    else entries.push(choice(id, base + 300, "Fast and affordable", "fast"));
  }
  return oneBest(byRank(entries));
}

/** The ranked, filtered choices for the ids a test returned, highest rank first. */
export function rankModelChoices(ids: string[], kind: ProviderKind): ModelChoice[] {
  switch (kind) {
    case "open_ai":
      return rankOpenAi(ids);
    case "anthropic":
      return rankAnthropic(ids);
    case "gemini":
      return rankGemini(ids);
    case "open_ai_compatible":
      return ids.map((id, position) => choice(id, -position, "", null));
  }
}
