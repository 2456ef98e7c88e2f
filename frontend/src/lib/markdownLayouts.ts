// The layouts of the Markdown export, as the core names them, and the one
// remembered from the last export.

export const markdownLayouts = [
  { value: "plain", label: "Markdown file with an images folder" },
  { value: "hugo_bundle", label: "Hugo page bundle" },
  { value: "hugo_multilingual", label: "Hugo page bundle, multilingual site" },
  { value: "jekyll_post", label: "Jekyll post (choose the site's folder)" },
] as const;

export type MarkdownLayout = (typeof markdownLayouts)[number]["value"];

/** The stored setting (JSON text) as a layout; "plain" when none or unknown. */
export function readMarkdownLayout(stored: string | null): MarkdownLayout {
  let name: unknown = null;
  try {
    name = stored === null ? null : JSON.parse(stored);
  } catch {
    name = null;
  }
  return markdownLayouts.find((layout) => layout.value === name)?.value ?? "plain";
}
