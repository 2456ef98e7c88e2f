// Markdown that a CommonMark reader shows as the text it holds: the same
// four rules the core's Markdown export follows (checked against the same
// table of cases), for the editor's Markdown copy.

const spaceOrTab = /^[ \t]*/;

/**
 * Inline text: a line break becomes a space (as HTML shows it), "&" and
 * "<" become entities, and a backslash goes before \ ` * _ [ ] ~ and
 * before a "!" that ends the text (a link after it would make it a picture).
 */
export function escapeMarkdownText(text: string): string {
  return text.replace(/[\n\r&<\\`*_[\]~]|!$/g, (c) => {
    if (c === "\n" || c === "\r") return " ";
    if (c === "&") return "&amp;";
    if (c === "<") return "&lt;";
    return `\\${c}`;
  });
}

/**
 * The text of a block, which must not open another block: leading spaces
 * and tabs dropped, then a backslash before the marker it would start with
 * (">", one to six "#", "-" or "+" before a space, a tab, a form feed, a
 * vertical tab or the end, a rule of "-", or the "." or ")" after one to
 * nine digits).
 */
export function guardMarkdownBlock(line: string): string {
  const text = line.replace(spaceOrTab, "");
  if (/^(>|#{1,6}(?=[ \t\f\v]|$)|[-+](?=[ \t\f\v]|$)|-[- \t]*$)/.test(text)) return `\\${text}`;
  return text.replace(/^(\d{1,9})([.)])(?=[ \t\f\v]|$)/, "$1\\$2");
}

// An edge that keeps a delimiter from working unless white space or
// punctuation is on its other side: punctuation in any reader's sense
// (readers differ on symbols outside ASCII).
const needsRoom = (c: string) => /[\p{P}\p{S}]/u.test(c);
// What gives that room in every reader: CommonMark's white space, punctuation, or a line's edge.
const givesRoom = (c: string | undefined) =>
  c === undefined || c === "" || /[\t\n\f\r\p{Zs}\p{P}]/u.test(c) || /[!-/:-@[-`{-~]/.test(c);
const punctuationOrSpace = (c: string) => needsRoom(c) || /\p{White_Space}/u.test(c);

/**
 * Bold or italic `text` (not yet escaped) between two delimiters, as a
 * CommonMark reader shows it beside `before` and `after`, the characters
 * just outside ("" at a line's edge): white space at its edges stays
 * outside; beside anything but white space or punctuation, the edge's
 * punctuation and symbols stay outside too; with nothing left, the text
 * alone. Every piece is escaped.
 */
export function emphasisMarkdown(text: string, delimiter: string, before = "", after = ""): string {
  const chars = Array.from(text);
  let start = 0;
  let end = chars.length;
  while (start < end && /\p{White_Space}/u.test(chars[start])) start++;
  while (end > start && /\p{White_Space}/u.test(chars[end - 1])) end--;
  if (delimiter === "" || start === end) return escapeMarkdownText(text);
  if (needsRoom(chars[start]) && !givesRoom(start > 0 ? chars[start - 1] : before)) {
    while (start < end && punctuationOrSpace(chars[start])) start++;
  }
  if (end > start && needsRoom(chars[end - 1]) && !givesRoom(end < chars.length ? chars[end] : after)) {
    while (end > start && punctuationOrSpace(chars[end - 1])) end--;
  }
  if (start === end) return escapeMarkdownText(text);
  const piece = (from: number, to: number) => escapeMarkdownText(chars.slice(from, to).join(""));
  return `${piece(0, start)}${delimiter}${piece(start, end)}${delimiter}${piece(end, chars.length)}`;
}

/** A code span of the raw text, fenced by one more backtick than its longest run. */
export function markdownCodeSpan(text: string): string {
  const flat = text.replace(/[\n\r]/g, " ");
  if (flat === "") return "";
  const longest = Math.max(0, ...(flat.match(/`+/g) ?? []).map((run) => run.length));
  const fence = "`".repeat(longest + 1);
  const pad = flat.startsWith("`") || flat.endsWith("`") || (flat.startsWith(" ") && flat.endsWith(" ") && /[^ ]/.test(flat));
  const space = pad ? " " : "";
  return `${fence}${space}${flat}${space}${fence}`;
}

/** A heading's text, whose closing run of "#" would be read as the end of its marker. */
export function markdownHeadingText(text: string): string {
  return guardMarkdownBlock(text.replace(/(^|[ \t])(#+)([ \t]*)$/, "$1\\$2$3"));
}
