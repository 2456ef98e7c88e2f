// A website target as its editor holds it: the article fields a website
// can receive, the four starting setups, the choosers' options, and the
// form's start values and changes.
import type { SelectOption } from "../select/Select";
import type { ExportTarget, FieldMap, SendResult, WebsiteConfig } from "../../lib/bindings";

export const websiteFields: readonly { from: string; label: string; hint: string }[] = [
  { from: "title", label: "Title", hint: "The article title" },
  { from: "slug", label: "URL slug", hint: "e.g. my-article-title" },
  { from: "excerpt", label: "Short excerpt", hint: "A one-sentence summary" },
  { from: "meta_title", label: "SEO title", hint: "Shown in search results" },
  { from: "meta_description", label: "SEO description", hint: "Shown in search results" },
  { from: "keywords", label: "Keywords", hint: "A list of search phrases" },
  { from: "language", label: "Language", hint: "e.g. en" },
  { from: "content_html", label: "Article as HTML", hint: "Ready to show on a page" },
  { from: "content_markdown", label: "Article as Markdown", hint: "For Markdown or MDX sites" },
  { from: "status", label: "Status", hint: '"draft" or "publish"' },
  { from: "published_at", label: "Date", hint: "ISO date and time" },
  { from: "word_count", label: "Word count", hint: "A number" },
  { from: "reading_minutes", label: "Reading time", hint: "Minutes, a number" },
  { from: "faq", label: "FAQ", hint: "A list of questions and answers" },
  { from: "images", label: "Images", hint: "Screenshots from the video" },
  { from: "source_url", label: "Video link", hint: "The video the article is about" },
];

const sameName = (from: string): FieldMap => ({ from, to: from });
const mapped = (pairs: readonly (readonly [string, string])[]): FieldMap[] => pairs.map(([from, to]) => ({ from, to }));
const notInStandard = new Set(["word_count", "reading_minutes", "source_url", "language"]);

/** What a starting setup sets; the name, the address and the secret are never among it. */
export type SetupValues = Pick<WebsiteConfig, "method" | "auth" | "auth_header" | "images" | "fields">;

export interface WebsitePreset {
  id: "standard" | "laravel" | "strapi" | "custom";
  label: string;
  tooltip: string;
  images: string;
  fields: readonly FieldMap[];
}

export const websitePresets: readonly WebsitePreset[] = [
  {
    id: "standard",
    label: "Standard JSON",
    tooltip: "Sends every field with its own name. Best for Next.js, React or Node backends you control.",
    images: "json",
    fields: websiteFields.filter((field) => !notInStandard.has(field.from)).map((field) => sameName(field.from)),
  },
  {
    id: "laravel",
    label: "Laravel",
    tooltip: "Title, slug, excerpt, body and SEO fields, images as uploaded files. Works with Sanctum tokens.",
    images: "multipart",
    fields: mapped([
      ["title", "title"],
      ["slug", "slug"],
      ["excerpt", "excerpt"],
      ["content_html", "body"],
      ["meta_title", "meta_title"],
      ["meta_description", "meta_description"],
      ["keywords", "keywords"],
      ["status", "status"],
      ["published_at", "published_at"],
      ["images", "images"],
    ]),
  },
  {
    id: "strapi",
    label: "Strapi / Directus style",
    tooltip: 'Wraps the fields in a "data" object, like headless CMS APIs expect.',
    images: "none",
    fields: mapped([
      ["title", "data.title"],
      ["slug", "data.slug"],
      ["content_markdown", "data.content"],
      ["meta_description", "data.description"],
      ["keywords", "data.keywords"],
    ]),
  },
  {
    id: "custom",
    label: "Custom",
    tooltip: "Start empty and choose exactly which fields to send and what your website calls them.",
    images: "none",
    fields: mapped([
      ["title", "title"],
      ["content_html", "content"],
    ]),
  },
];

export const presetValues = (preset: WebsitePreset): SetupValues => ({
  method: "POST",
  auth: "bearer",
  auth_header: "",
  images: preset.images,
  fields: preset.fields.map((field) => ({ ...field })),
});

export const methodOptions: readonly SelectOption[] = [
  { value: "POST", label: "POST (create)" },
  { value: "PUT", label: "PUT" },
];
export const authOptions: readonly SelectOption[] = [
  { value: "bearer", label: "Bearer token", hint: "Most APIs, Laravel Sanctum" },
  { value: "header", label: "API key in a header" },
  { value: "basic", label: "Username and password" },
  { value: "none", label: "No login" },
];
export const imagesOptions: readonly SelectOption[] = [
  { value: "json", label: "Inside the JSON (base64)", hint: "For APIs that save the images for you" },
  { value: "multipart", label: "As uploaded files (multipart)", hint: "The usual way for Laravel and forms" },
  { value: "none", label: "Do not send images" },
];

export interface WebsiteForm extends WebsiteConfig {
  name: string;
  secret: string;
}

function storedConfig(text: string | null | undefined): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(text ?? "");
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const isFieldMap = (value: unknown): value is FieldMap =>
  value !== null &&
  typeof value === "object" &&
  typeof (value as FieldMap).from === "string" &&
  typeof (value as FieldMap).to === "string";

/** The form an editor opens with; a config that does not read counts as none. */
export function startForm(target?: ExportTarget): WebsiteForm {
  const config = storedConfig(target?.config_json);
  const text = (key: string, fallback: string) => (typeof config[key] === "string" ? (config[key] as string) : fallback);
  const fields = Array.isArray(config.fields) ? config.fields.filter(isFieldMap) : presetValues(websitePresets[0]).fields;
  return {
    name: target?.name ?? "",
    url: text("url", ""),
    method: text("method", "POST"),
    auth: text("auth", "bearer"),
    auth_header: text("auth_header", ""),
    images: text("images", "json"),
    fields,
    secret: "",
  };
}

/** The config sent to the core; the header field only means something for "header" and "basic". */
export const formConfig = (form: WebsiteForm): WebsiteConfig => ({
  url: form.url,
  method: form.method,
  auth: form.auth,
  auth_header: usesAuthHeader(form.auth) ? form.auth_header : "",
  images: form.images,
  fields: form.fields,
});

export const usesAuthHeader = (auth: string) => auth === "header" || auth === "basic";

/** The typed secret, or null to keep the stored one; without a login there is none to send. */
export const formSecret = (form: WebsiteForm): string | null =>
  form.auth === "none" || form.secret === "" ? null : form.secret;

export const mappingOf = (fields: readonly FieldMap[], from: string) => fields.find((field) => field.from === from);

/** Ticking appends the field under its own name; unticking removes it. */
export const tickField = (fields: readonly FieldMap[], from: string, ticked: boolean): FieldMap[] =>
  ticked ? [...fields.filter((field) => field.from !== from), sameName(from)] : fields.filter((field) => field.from !== from);

export const renameField = (fields: readonly FieldMap[], from: string, to: string): FieldMap[] =>
  fields.map((field) => (field.from === from ? { ...field, to } : field));

/** The test result line: what it says, and the note that follows a test that worked. */
export function resultLine(result: SendResult): { text: string; note?: string } {
  const link = result.link ? ` ${result.link}` : "";
  if (!result.ok) return { text: result.message + link };
  return {
    text: `Worked (${result.status_code}). ${result.message}${link}`,
    note: " The test sends a sample article with the header X-Quillory-Test: 1. Delete it, or make your website ignore it.",
  };
}
