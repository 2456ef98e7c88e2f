// Brand voices as the list and the editor show them.
import type { SelectOption } from "../select/Select";
import type { BrandVoice } from "../../lib/bindings";

export const toneChoices = [
  "Friendly",
  "Professional",
  "Direct",
  "Warm",
  "Witty",
  "Authoritative",
  "Casual",
  "Inspirational",
  "Playful",
  "Technical",
] as const;

/** The core keeps eight tones; the editor never holds more. */
const maxTones = 8;

export const perspectiveOptions: readonly SelectOption[] = [
  { value: "", label: "No preference" },
  { value: "we", label: "We (the brand speaks) and you (the reader)" },
  { value: "i", label: "I (one author speaks) and you (the reader)" },
  { value: "you", label: "Speak to the reader as “you” only" },
];

export type EditedVoice = Required<BrandVoice>;

/** The voice an editor works on: missing texts empty, a missing tone an empty list; none gives a new voice. */
export const editableVoice = (voice?: BrandVoice): EditedVoice => ({
  id: voice?.id ?? "",
  name: voice?.name ?? "",
  about: voice?.about ?? "",
  tone: voice?.tone ?? [],
  perspective: voice?.perspective ?? "",
  use_words: voice?.use_words ?? "",
  avoid_words: voice?.avoid_words ?? "",
  sample: voice?.sample ?? "",
});

export const hasTone = (tones: readonly string[], choice: string) => tones.includes(choice.toLowerCase());

/** A chosen tone goes; another is added in lower case at the end, past the eighth it is ignored. */
export function toggleTone(tones: readonly string[], choice: string): string[] {
  const word = choice.toLowerCase();
  if (tones.includes(word)) return tones.filter((tone) => tone !== word);
  return [...tones, word].slice(0, maxTones);
}

/** The line under a voice's name. */
export function voiceSummary(voice: BrandVoice): string {
  if (voice.tone && voice.tone.length > 0) return voice.tone.join(", ");
  return voice.about || "Custom voice";
}
