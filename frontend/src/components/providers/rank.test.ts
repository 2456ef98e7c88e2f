import { describe, expect, it } from "vitest";
import { rankModelChoices } from "./rank";

const brief = (ids: string[], kind: Parameters<typeof rankModelChoices>[1]) =>
  rankModelChoices(ids, kind).map(({ id, rank, badge }) => [id, rank, badge]);

describe("rankModelChoices", () => {
  it("orders OpenAI models by version and variant, marking the best and the draft choice", () => {
    const ids = ["gpt-5", "gpt-5-mini", "gpt-5-nano", "gpt-5-pro", "gpt-4.1", "gpt-4.1-mini", "gpt-4o"];
    const ranked = rankModelChoices(ids, "open_ai");
    expect(ranked.map(({ id, rank, badge }) => [id, rank, badge])).toEqual([
      ["gpt-5", 5500, "best"],
      ["gpt-5-pro", 5400, "power"],
      ["gpt-5-mini", 5300, "fast"],
      ["gpt-5-nano", 5100, "fast"],
      ["gpt-4.1", 4600, null],
      ["gpt-4o", 4450, null],
      ["gpt-4.1-mini", 4400, "fast"],
    ]);
    expect(ranked.find((e) => e.id === "gpt-5-mini")!.note).toBe("Fast and affordable, good for drafts");
    expect(ranked.find((e) => e.id === "gpt-4.1-mini")!.note).toBe("Fast and affordable");
    expect(ranked.every((e) => e.label === e.id)).toBe(true);
  });

  it.each([
    ["snapshots, old versions, images and chat aliases", ["gpt-4o-2024-08-06", "gpt-3.5-turbo", "gpt-image-1", "chatgpt-4o-latest"]],
    ["four- and eight-digit snapshots and excluded words", ["gpt-4-0613", "gpt-4o-20240806", "gpt-4o-audio", "gpt-4o-realtime", "gpt-5-codex"]],
  ])("drops OpenAI %s", (_, ids) => {
    expect(rankModelChoices(ids, "open_ai")).toEqual([]);
  });

  it("gives OpenAI's best only to a weight of 500 or more", () => {
    expect(brief(["gpt-4.6-mini", "gpt-4.5"], "open_ai")).toEqual([
      ["gpt-4.5", 5000, "best"],
      ["gpt-4.6-mini", 4900, "fast"],
    ]);
    expect(rankModelChoices(["gpt-4.6-mini", "gpt-4.1-nano"], "open_ai").some((e) => e.badge === "best")).toBe(false);
  });

  it("reads Anthropic versions, a dated id as its major number only, and keeps one best sonnet", () => {
    const ids = [
      "claude-3-5-sonnet-20241022",
      "claude-sonnet-4-20250514",
      "claude-opus-4-1-20250805",
      "claude-3-haiku-20240307",
      "claude-instant-1",
    ];
    expect(brief(ids, "anthropic")).toEqual([
      ["claude-opus-4-1-20250805", 4580, "power"],
      ["claude-sonnet-4-20250514", 4460, "best"],
      ["claude-3-5-sonnet-20241022", 3960, null],
      ["claude-3-haiku-20240307", 3200, "fast"],
    ]);
  });

  it("strips Gemini's models/ prefix and keeps the first pro as best", () => {
    const ids = ["models/gemini-2.5-flash-lite", "models/gemini-2.5-pro", "models/gemini-1.5-pro", "models/gemini-2.0-flash-exp", "models/text-embedding-004"];
    expect(brief(ids, "gemini")).toEqual([
      ["gemini-2.5-pro", 3000, "best"],
      ["gemini-2.5-flash-lite", 2600, "fast"],
      ["gemini-1.5-pro", 2000, null],
    ]);
  });

  it("keeps a compatible server's models in its order, none marked", () => {
    expect(brief(["zeta", "alpha", "text-embed"], "open_ai_compatible")).toEqual([
      ["zeta", -0, null],
      ["alpha", -1, null],
      ["text-embed", -2, null],
    ]);
  });
});
