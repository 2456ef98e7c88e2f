import { describe, expect, it } from "vitest";
import type { ProviderView } from "../../lib/bindings";
import {
  defaultChoice,
  keyMovedNote,
  providerPresets,
  rowConfig,
  rowKey,
  rowStatus,
  savedAddress,
  testsOnOpen,
} from "./presets";
import { rankModelChoices } from "./rank";

const [openai, , , compatible] = providerPresets;
const empty = { key: "", model: "", address: "", parallel: "" };
const stored: ProviderView = {
  config: { id: "compatible", kind: "open_ai_compatible", name: "x", base_url: "http://127.0.0.1:1/v1", model: "kept", vision: false, requires_key: false, parallel_calls: 3 },
  has_key: true,
  key_hint: "…abcd",
};

describe("a provider row's address", () => {
  it("opens with the saved address and says when a move leaves the saved key behind", () => {
    expect(savedAddress(stored)).toBe("http://127.0.0.1:1/v1");
    expect(savedAddress(undefined)).toBe("");
    const moved = "The saved key belongs to http://127.0.0.1:1/v1. Type the key again to use http://127.0.0.1:2/v1.";
    const cases: [ProviderView | undefined, Partial<typeof empty>, string | null][] = [
      [stored, { address: "http://127.0.0.1:2/v1" }, moved],
      [stored, { address: " http://127.0.0.1:2/v1/ " }, moved],
      [stored, { address: "http://127.0.0.1:1/v1/" }, null],
      [stored, { address: "HTTP://127.0.0.1:1/v1" }, null],
      [stored, { address: "" }, null],
      [stored, { address: "http://127.0.0.1:2/v1", key: "sk-new" }, null],
      [{ ...stored, has_key: false }, { address: "http://127.0.0.1:2/v1" }, null],
      [undefined, { address: "http://127.0.0.1:2/v1" }, null],
    ];
    for (const [view, form, note] of cases) expect(keyMovedNote(view, { ...empty, ...form }), JSON.stringify(form)).toBe(note);
  });
});

describe("a provider row's config", () => {
  it("takes typed fields first, then the stored provider, then the ranked best", () => {
    const choices = rankModelChoices(["gpt-5-mini", "gpt-5"], "open_ai");
    expect(rowConfig(openai, undefined, empty, choices)).toEqual({
      id: "openai", kind: "open_ai", name: "OpenAI (ChatGPT)", base_url: null, model: "gpt-5", vision: true, requires_key: true,
      parallel_calls: null,
    });
    expect(rowConfig(compatible, stored, empty, [])).toMatchObject({
      base_url: "http://127.0.0.1:1/v1", model: "kept", vision: true, requires_key: false, parallel_calls: 3,
    });
    const typed = { key: "sk-1", model: "mine", address: "http://127.0.0.1:2/v1", parallel: " 6 " };
    expect(rowConfig(compatible, stored, typed, [])).toMatchObject({
      base_url: "http://127.0.0.1:2/v1", model: "mine", parallel_calls: 6,
    });
    expect(rowConfig(compatible, stored, { ...typed, parallel: "2.5" }, [])).toMatchObject({ parallel_calls: 0 });
    expect(rowConfig(openai, undefined, empty, [])).toMatchObject({ model: null });
    expect([rowKey(empty), rowKey(typed)]).toEqual([null, "sk-1"]);
  });

  it("a list without a best entry defaults to its first", () => {
    expect(defaultChoice(rankModelChoices(["b", "a"], "open_ai_compatible"))).toBe("b");
    expect(defaultChoice([])).toBe("");
  });

  it("tests by itself only with a stored key and no result, run or failure", () => {
    const fresh = { result: undefined, pending: false, failed: false };
    expect(testsOnOpen(stored, fresh)).toBe(true);
    expect(testsOnOpen({ ...stored, has_key: false }, fresh)).toBe(false);
    expect(testsOnOpen(stored, { ...fresh, result: { ok: false, message: "", models: [] } })).toBe(false);
    expect(testsOnOpen(stored, { ...fresh, pending: true })).toBe(false);
    expect(testsOnOpen(stored, { ...fresh, failed: true })).toBe(false);
  });

  it("shows a failed request in the danger colour and any test result in the neutral one", () => {
    const unreachable = { ok: false, message: "Could not connect.", models: [] };
    expect(rowStatus(new Error("bad test"), new Error("bad save"), unreachable)).toEqual({ text: "bad test", tone: "danger" });
    expect(rowStatus(null, new Error("bad save"), unreachable)).toEqual({ text: "bad save", tone: "danger" });
    expect(rowStatus(null, null, unreachable)).toEqual({ text: "Could not connect.", tone: "neutral" });
    expect(rowStatus(null, null, undefined)).toBeNull();
  });
});
