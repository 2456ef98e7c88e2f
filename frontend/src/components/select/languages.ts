// The languages a video and its article can be in, in display order.
import type { SelectOption } from "./Select";

export const languageList: readonly { code: string; label: string }[] = [
  { code: "en", label: "English" },
  { code: "nl", label: "Dutch (Nederlands)" },
  { code: "fr", label: "French (Français)" },
  { code: "de", label: "German (Deutsch)" },
  { code: "es", label: "Spanish (Español)" },
  { code: "ca", label: "Catalan (Català)" },
  { code: "it", label: "Italian (Italiano)" },
  { code: "pt", label: "Portuguese (Português)" },
  { code: "sv", label: "Swedish (Svenska)" },
  { code: "da", label: "Danish (Dansk)" },
  { code: "no", label: "Norwegian (Norsk)" },
  { code: "fi", label: "Finnish (Suomi)" },
  { code: "pl", label: "Polish (Polski)" },
  { code: "cs", label: "Czech (Čeština)" },
  { code: "sk", label: "Slovak (Slovenčina)" },
  { code: "sl", label: "Slovenian (Slovenščina)" },
  { code: "hr", label: "Croatian (Hrvatski)" },
  { code: "ro", label: "Romanian (Română)" },
  { code: "hu", label: "Hungarian (Magyar)" },
  { code: "tr", label: "Turkish (Türkçe)" },
  { code: "el", label: "Greek (Ελληνικά)" },
  { code: "bg", label: "Bulgarian (Български)" },
  { code: "ru", label: "Russian (Русский)" },
  { code: "uk", label: "Ukrainian (Українська)" },
  { code: "ar", label: "Arabic (العربية)" },
  { code: "he", label: "Hebrew (עברית)" },
  { code: "hi", label: "Hindi (हिन्दी)" },
  { code: "id", label: "Indonesian (Bahasa Indonesia)" },
  { code: "vi", label: "Vietnamese (Tiếng Việt)" },
  { code: "th", label: "Thai (ไทย)" },
  { code: "zh", label: "Chinese (中文)" },
  { code: "ja", label: "Japanese (日本語)" },
  { code: "ko", label: "Korean (한국어)" },
];

const asOptions = languageList.map(({ code, label }) => ({ value: code, label }));

export const videoLanguageOptions: readonly SelectOption[] = [
  { value: "auto", label: "Detect automatically" },
  ...asOptions,
];

export const articleLanguageOptions: readonly SelectOption[] = [
  ...asOptions,
  { value: "same", label: "Same as the video" },
];

/** Languages the local models write well. */
export const strongLocalLanguages: ReadonlySet<string> = new Set(["en", "de", "fr", "es", "it", "pt"]);
