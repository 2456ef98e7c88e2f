// The New Analysis form's state, what follows from it on every render, and
// the job it sends. Pure: the page holds the state and calls these.
import { articleLanguageOptions } from "../select/languages";
import type { SelectOption } from "../select/Select";
import type { AiMode, ArticleFormat, ContentType, FrameDensity, HideFaces, Job, NewJob } from "@/lib/bindings";
import { isHttpLink } from "../intake/sources";

export type Answer = "yes" | "no" | null;

export interface FormState {
  answer: Answer;
  file: string | null;
  link: string;
  aiImages: boolean;
  contentType: ContentType;
  firstPerson: boolean;
  aiMode: AiMode;
  format: ArticleFormat;
  videoLanguage: string;
  articleLanguage: string;
  length: string;
  voiceId: string;
  instructions: string;
  keyword: string;
  hideFaces: HideFaces;
  alsoHide: string;
}

export const initialForm: FormState = {
  answer: null,
  file: null,
  link: "",
  aiImages: false,
  contentType: "seo",
  firstPerson: false,
  aiMode: "cloud",
  format: "long_form",
  videoLanguage: "auto",
  articleLanguage: "en",
  length: "2500",
  voiceId: "",
  instructions: "",
  keyword: "",
  hideFaces: "blur",
  alsoHide: "",
};

export interface ContentTypeInfo {
  value: ContentType;
  label: string;
  hint: string;
  placeholder: string;
  structure: string;
}

export const contentTypes: readonly ContentTypeInfo[] = [
  {
    value: "seo",
    label: "SEO blog article",
    hint: "Built around one search phrase, ready to rank.",
    placeholder: "The search phrase to rank for, e.g. client management software for coaches",
    structure:
      "Title with the phrase → key takeaways → intro → sections with specific headings → conclusion → FAQ, plus the search-result title and description.",
  },
  {
    value: "review",
    label: "Review",
    hint: "What works, what does not, the price, who it suits.",
    placeholder: 'Leave empty for "<product> review", or type your own phrase',
    structure:
      "Verdict summary → pros and cons at a glance → what the presenter tried, with problems where they occur → pricing → who it is for (and who should skip it) → verdict → FAQ.",
  },
  {
    value: "how_to",
    label: "How-to guide",
    hint: "One thing to get done, step by step.",
    placeholder: "What people search, e.g. how to set up a client portal",
    structure: "How-to title → what you need → the steps in order → common problems and fixes → quick recap → FAQ.",
  },
  {
    value: "listicle",
    label: "List article",
    hint: '"7 ways to…", one item per section.',
    placeholder: "The topic of the list, e.g. ways to organise your clients",
    structure:
      "Title with the number of items → intro → numbered items → the list at a glance → conclusion. The number always matches the items.",
  },
  {
    value: "course",
    label: "Course lesson",
    hint: "Steps in learning order, with a recap.",
    placeholder: "The skill people search for, e.g. how to price coaching packages",
    structure:
      "What you will learn → the lesson in the order a learner needs it (steps as numbered lists, one takeaway each) → recap. No invented exercises or promises.",
  },
  {
    value: "podcast",
    label: "Podcast summary",
    hint: "Takeaways, chapters and who said what.",
    placeholder: "The main subject of the conversation",
    structure:
      "Key takeaways → the conversation by topic, every point attributed → chapters with times → mentioned in this episode. No pictures.",
  },
  {
    value: "interview",
    label: "Interview (Q&A)",
    hint: "Questions and answers, guest attributed.",
    placeholder: "The subject or the guest",
    structure:
      "About the guest → key takeaways → one section per question with the guest's answer. Quotes are verbatim. No pictures.",
  },
  {
    value: "news",
    label: "Product update / news",
    hint: "What is new, what is missing, what it costs.",
    placeholder: "The product and the update, e.g. CoachPro Tools update",
    structure:
      "What is new at a glance → one section per change (what, why, how) → known issues and limits → pricing and availability.",
  },
];

export const aiModeOptions: readonly SelectOption[] = [
  { value: "local", label: "Local", hint: "No account, nothing leaves your computer" },
  { value: "cloud", label: "Cloud", hint: "Best writing quality, uses your API key" },
  { value: "hybrid", label: "Hybrid", hint: "Screenshots local, writing in the cloud" },
];

export const formatOptions: readonly SelectOption[] = [
  { value: "long_form", label: "Long-form blog post" },
  { value: "summary", label: "Concise summary" },
  { value: "bullets", label: "Bullet-point notes" },
];

export const hideFacesOptions: readonly SelectOption[] = [
  { value: "off", label: "Keep the screenshots as they are" },
  { value: "blur", label: "Hide the presenter's face with a mosaic" },
  { value: "logo", label: "Cover the presenter with the Quillory logo" },
];

export const lengthPresets: readonly SelectOption[] = [
  { value: "600", label: "Short · about 600 words" },
  { value: "1200", label: "Medium · about 1,200 words" },
  { value: "2000", label: "Long · about 2,000 words" },
  { value: "2500", label: "In-depth · about 2,500 words (recommended)" },
  { value: "3000", label: "Extended · about 3,000 words" },
];

const isPreset = (length: string) => lengthPresets.some((preset) => preset.value === length);

/** The length dropdown's value and options: "Custom length" is offered only while the length is no preset. */
export function lengthChoice(length: string): { value: string; options: readonly SelectOption[] } {
  if (isPreset(length)) return { value: length, options: lengthPresets };
  return { value: "custom", options: [...lengthPresets, { value: "custom", label: "Custom length" }] };
}

export function contentTypeInfo(value: ContentType): ContentTypeInfo {
  return contentTypes.find((info) => info.value === value) ?? contentTypes[0];
}

export function isContentType(value: unknown): value is ContentType {
  return contentTypes.some((info) => info.value === value);
}

export function isHideFaces(value: unknown): value is HideFaces {
  return value === "off" || value === "blur" || value === "logo";
}

export function languageLabel(code: string): string {
  return articleLanguageOptions.find((option) => option.value === code)?.label ?? code;
}

const firstPersonTypes: ReadonlySet<ContentType> = new Set(["review", "seo", "how_to", "news"]);

/** The first-person checkbox is offered for own videos of these types only. */
export function firstPersonOffered(form: Pick<FormState, "answer" | "contentType">): boolean {
  return form.answer === "yes" && firstPersonTypes.has(form.contentType);
}

/**
 * One source at a time, so the page shows the one the job will use:
 * choosing a file empties the link field, and a link in the field lets go
 * of the chosen file.
 */
export const withFile = (file: string | null): Partial<FormState> => (file === null ? { file } : { file, link: "" });
export const withLink = (link: string): Partial<FormState> => (isHttpLink(link) ? { link, file: null } : { link });

/** A link wins over a file; a file counts only for an own video. */
export function sourceOf(form: Pick<FormState, "answer" | "file" | "link">): string | null {
  if (form.answer === null) return null;
  if (isHttpLink(form.link)) return form.link.trim();
  return form.answer === "yes" ? form.file : null;
}

export function screenshotsUsed(form: Pick<FormState, "answer" | "aiImages">): boolean {
  return form.answer === "yes" && !form.aiImages;
}

export function faceCheckNeeded(form: Pick<FormState, "answer" | "aiImages" | "hideFaces" | "alsoHide">): boolean {
  return screenshotsUsed(form) && (form.hideFaces !== "off" || form.alsoHide.trim() !== "");
}

export function blockingMessage(form: Pick<FormState, "answer" | "file" | "link">): string | null {
  if (form.answer === null) return "Answer “Is this your own video?” first";
  if (form.answer === "yes" && sourceOf(form) === null) return "Import your video file or paste its link first";
  if (form.answer === "no" && !isHttpLink(form.link)) return "Paste the video link first";
  return null;
}

/** The closed customize toggle's text. */
export function customizeLabel(form: FormState): string {
  let text = "+ Customize the text and screenshots";
  if (form.instructions.trim() !== "" || form.keyword.trim() !== "" || faceCheckNeeded(form)) text += "  ·  customized";
  if (screenshotsUsed(form) && form.hideFaces === "off") text += "  ·  presenter visible in screenshots";
  return text;
}

/** The typed length as sent: its leading whole number, 2500 for none or 0, kept within 300 to 6000. */
export function targetWords(length: string): number {
  const match = /^\s*([+-]?\d+)/.exec(length);
  const parsed = match ? Number.parseInt(match[1], 10) : 0;
  const words = parsed === 0 ? 2500 : parsed;
  return Math.min(6000, Math.max(300, words));
}

const blankToNull = (text: string) => (text.trim() === "" ? null : text.trim());

export interface KeywordChoice {
  focusKeyword: string | null;
  keywordLanguage: string | null;
}

/** The `NewJob` of a form whose source is `source`. */
export function buildNewJob(form: FormState, source: string, density: FrameDensity, keyword: KeywordChoice): NewJob {
  const screenshots = screenshotsUsed(form);
  return {
    source,
    options: {
      ai_mode: form.aiMode,
      format: form.format,
      style: "tutorial",
      content_type: form.contentType,
      depth: "fast",
      own_video: form.answer === "yes",
      first_person: form.firstPerson && firstPersonOffered(form),
      density,
      model: null,
      target_words: targetWords(form.length),
      extra_instructions: blankToNull(form.instructions),
      focus_keyword: keyword.focusKeyword,
      keyword_language: keyword.keywordLanguage,
      hide_faces: screenshots ? form.hideFaces : "off",
      screenshot_prompt: screenshots ? blankToNull(form.alsoHide) : null,
      ai_images: form.answer === "yes" && form.aiImages,
      brand_voice_id: form.voiceId === "" ? null : form.voiceId,
      output_language: form.articleLanguage === "same" ? null : form.articleLanguage,
      language: form.videoLanguage === "auto" ? null : form.videoLanguage,
    },
  };
}

/**
 * The form as it was filled for `job`: the inverse of buildNewJob, so that
 * going back from a failed job keeps every choice. Values the job leaves
 * out keep the form's defaults.
 */
export function formFromJob(job: Pick<Job, "source_url" | "source_kind" | "options">): Partial<FormState> {
  const o = job.options;
  const file = job.source_kind === "file" ? job.source_url : null;
  const screenshots = (file !== null || o.own_video === true) && !o.ai_images;
  return {
    answer: file !== null || o.own_video === true ? "yes" : "no",
    file,
    link: file === null ? (job.source_url ?? "") : "",
    aiImages: o.ai_images ?? false,
    contentType: o.content_type ?? initialForm.contentType,
    firstPerson: o.first_person ?? false,
    aiMode: o.ai_mode,
    format: o.format,
    videoLanguage: o.language ?? "auto",
    articleLanguage: o.output_language ?? "same",
    length: o.target_words ? String(o.target_words) : initialForm.length,
    voiceId: o.brand_voice_id ?? "",
    instructions: o.extra_instructions ?? "",
    keyword: o.focus_keyword ?? "",
    hideFaces: screenshots && o.hide_faces ? o.hide_faces : initialForm.hideFaces,
    alsoHide: (screenshots && o.screenshot_prompt) || "",
  };
}

export type KeywordOutcome = "settled" | "confirm" | "failed";

/** The key a keyword check is remembered under. */
export const keywordKey = (keyword: string, language: string) => `${keyword.trim()}|${language}`;

/** A translation equal to the keyword, apart from letter case and surrounding blanks, proposes nothing. */
export function proposalFor(keyword: string, answer: string): string | null {
  return answer.trim().toLowerCase() === keyword.trim().toLowerCase() ? null : answer;
}

/** The focus keyword and its language as sent, after a check that ended with `outcome`. */
export function keywordChoice(
  keyword: string,
  proposal: string | null,
  language: string,
  outcome: KeywordOutcome,
  keepTyped: boolean,
): KeywordChoice {
  const focusKeyword = blankToNull(proposal ?? "") ?? blankToNull(keyword);
  const checked = focusKeyword !== null && language !== "same" && outcome === "settled" && !keepTyped;
  return { focusKeyword, keywordLanguage: checked ? language : null };
}

/** The submit button's text, first match first. */
export function submitLabel(
  form: FormState,
  state: { busy: boolean; proposal: string | null },
): string {
  const blocking = blockingMessage(form);
  if (blocking) return blocking;
  if (state.busy) return "Starting…";
  if (state.proposal) return "Keyword checked: Generate";
  return `Analyse & generate: ${contentTypeInfo(form.contentType).label}`;
}
