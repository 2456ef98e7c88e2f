// An article's language marks on the page: its code as `lang`, and `dir`
// for a language written right to left, so an Arabic or Hebrew article
// reads from the right whatever its first letter (the core marks the HTML
// export the same way).
const rightToLeft: ReadonlySet<string> = new Set(["ar", "he", "iw", "fa", "ur", "yi"]);

/** Whether a language code ("ar", "he-IL", in any case) is written right to left. */
export function isRightToLeft(language: string): boolean {
  return rightToLeft.has(language.split(/[-_]/)[0].toLowerCase());
}

/** The attributes of the article's element. */
export function languageMarks(language: string): { lang?: string; dir?: "rtl" } {
  return {
    ...(language ? { lang: language } : {}),
    ...(isRightToLeft(language) ? { dir: "rtl" as const } : {}),
  };
}
