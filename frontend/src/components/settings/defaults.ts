// The rows of the defaults box: their labels, hints and options.
import { articleLanguageOptions, videoLanguageOptions } from "../select/languages";
import type { SelectOption } from "../select/Select";
import { type ArticleDefaults, articleDefaultsFallback } from "../../lib/cache";

export const defaultLengthOptions: readonly SelectOption[] = [
  { value: 600, label: "Short (about 600 words)" },
  { value: 1200, label: "Medium (about 1,200 words)" },
  { value: 2000, label: "Long (about 2,000 words)" },
  { value: 2500, label: "In-depth (about 2,500 words)" },
  { value: 3000, label: "Extended (about 3,000 words)" },
];

/** The length options, with one more for a stored length outside them, in the user's number format. */
export function lengthOptions(targetWords: number, locale?: string): readonly SelectOption[] {
  if (defaultLengthOptions.some((option) => option.value === targetWords)) return defaultLengthOptions;
  return [...defaultLengthOptions, { value: targetWords, label: `${targetWords.toLocaleString(locale)} words` }];
}

/** The cached value over the fall-back; nothing cached yet shows the fall-back. */
export const shownDefaults = (cached: Partial<ArticleDefaults> | undefined): ArticleDefaults => ({
  ...articleDefaultsFallback,
  ...cached,
});

export interface DefaultsRow {
  field: keyof ArticleDefaults;
  label: string;
  hint?: string;
  options: (shown: ArticleDefaults) => readonly SelectOption[];
}

export const defaultsRows: readonly DefaultsRow[] = [
  {
    field: "target_words",
    label: "Article length",
    hint: "Aim for 2,000+ words for search-friendly posts",
    options: (shown) => lengthOptions(shown.target_words),
  },
  {
    field: "output_language",
    label: "Write articles in",
    hint: "Videos in other languages are translated",
    options: () => articleLanguageOptions,
  },
  { field: "video_language", label: "Video language", options: () => videoLanguageOptions },
  {
    field: "density",
    label: "Screenshots",
    options: () => [
      { value: "low", label: "Few" },
      { value: "medium", label: "Balanced (recommended)" },
      { value: "high", label: "Many" },
    ],
  },
  {
    field: "ai_mode",
    label: "How Quillory writes",
    options: () => [
      { value: "local", label: "Local" },
      { value: "cloud", label: "Cloud" },
      { value: "hybrid", label: "Hybrid" },
    ],
  },
];
