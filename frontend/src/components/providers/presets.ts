// The four provider presets of the Models page and the pure rules of one
// row: the config it sends, when it tests by itself, and its status text.
import type { AiSettingsView, ConnectionTest, ProviderConfig, ProviderKind, ProviderView } from "@/lib/bindings";
import type { ModelChoice } from "./rank";

export interface ProviderPreset {
  id: string;
  kind: ProviderKind;
  name: string;
  detail: string;
  asksAddress: boolean;
}

export const providerPresets: readonly ProviderPreset[] = [
  { id: "openai", kind: "open_ai", name: "OpenAI (ChatGPT)", detail: "GPT models · api.openai.com", asksAddress: false },
  { id: "anthropic", kind: "anthropic", name: "Anthropic (Claude)", detail: "Claude models", asksAddress: false },
  { id: "gemini", kind: "gemini", name: "Google Gemini", detail: "Gemini models", asksAddress: false },
  {
    id: "compatible",
    kind: "open_ai_compatible",
    name: "OpenAI-compatible",
    detail: "Ollama, LM Studio, OpenRouter, Groq…",
    asksAddress: true,
  },
];

export const storedProvider = (settings: AiSettingsView | undefined, id: string): ProviderView | undefined =>
  settings?.providers.find((view) => view.config.id === id);

/** What the user typed and chose in a row. */
export interface RowForm {
  key: string;
  model: string;
  address: string;
  /** Requests at once as typed; "" keeps the stored number or the default. */
  parallel: string;
}

const bestOf = (choices: readonly ModelChoice[]) => choices.find((entry) => entry.badge === "best")?.id;

/** The model the chooser shows: the chosen one, else the stored one, else none. */
export const currentModel = (form: RowForm, stored: ProviderView | undefined) =>
  form.model || stored?.config.model || "";

/** The config a row sends to a test or a save, built the same way each time. */
export function rowConfig(
  preset: ProviderPreset,
  stored: ProviderView | undefined,
  form: RowForm,
  choices: readonly ModelChoice[],
): ProviderConfig {
  return {
    id: preset.id,
    kind: preset.kind,
    name: preset.name,
    base_url: form.address || stored?.config.base_url || null,
    model: currentModel(form, stored) || bestOf(choices) || null,
    vision: true,
    requires_key: preset.kind !== "open_ai_compatible",
    parallel_calls: typedParallel(form) ?? stored?.config.parallel_calls ?? null,
  };
}

// Anything but a whole number is sent as 0, so the core's check names the allowed range.
function typedParallel(form: RowForm): number | null {
  const typed = form.parallel.trim();
  if (typed === "") return null;
  const n = Number(typed);
  return Number.isInteger(n) ? n : 0;
}

/** The address a row's field opens with: the saved one, so the user sees where the key goes. */
export const savedAddress = (stored: ProviderView | undefined) => stored?.config.base_url ?? "";

/**
 * A saved key stays with the address it was saved for: once the typed
 * address differs from the saved one and no new key is typed, the sentence
 * saying so; else null.
 */
export function keyMovedNote(stored: ProviderView | undefined, form: RowForm): string | null {
  const saved = savedAddress(stored);
  const typed = form.address.trim().replace(/\/+$/, "");
  if (!stored?.has_key || form.key !== "" || typed === "" || saved === "") return null;
  if (typed.toLowerCase() === saved.replace(/\/+$/, "").toLowerCase()) return null;
  return `The saved key belongs to ${saved}. Type the key again to use ${typed}.`;
}

/** The key argument: the typed key, or null so the core uses the stored one. */
export const rowKey = (form: RowForm) => (form.key === "" ? null : form.key);

/** The model a new list picks when nothing is chosen or stored: the best entry, else the first. */
export const defaultChoice = (choices: readonly ModelChoice[]) => bestOf(choices) ?? choices[0]?.id ?? "";

/** Opening a row with a stored key tests it once, while it has no result, run or failure yet. */
export const testsOnOpen = (
  stored: ProviderView | undefined,
  test: { result: ConnectionTest | undefined; pending: boolean; failed: boolean },
) => stored?.has_key === true && test.result === undefined && !test.pending && !test.failed;

export interface StatusText {
  text: string;
  tone: "danger" | "neutral";
}

/**
 * A failed test, else a failed save, in the danger colour; else the last
 * test's sentence, whatever its outcome, in the neutral colour.
 */
export function rowStatus(
  testError: Error | null,
  saveError: Error | null,
  lastTest: ConnectionTest | undefined,
): StatusText | null {
  if (testError) return { text: testError.message, tone: "danger" };
  if (saveError) return { text: saveError.message, tone: "danger" };
  if (lastTest) return { text: lastTest.message, tone: "neutral" };
  return null;
}
