// Markdown that a CommonMark reader shows as the text it holds: the same
// four rules the core's Markdown export follows (checked against the same
// table of cases), for the editor's Markdown copy.

const spaceOrTab = /^[ \t]*/;

/**
 * Inline text: a line break becomes a space (as HTML shows it), "&" and
 * "<" become entities, and a backslash goes before \ ` * _ [ ] ~.
 */
export function escapeMarkdownText(text: string): string {
  return text.replace(/[\n\r&<\\`*_[\]~]/g, (c) => {
    if (c === "\n" || c === "\r") return " ";
    if (c === "&") return "&amp;";
    if (c === "<") return "&lt;";
    return `\\${c}`;
  });
}

/**
 * The text of a block, which must not open another block: leading spaces
 * and tabs dropped, then a backslash before the marker it would start with
 * (">", one to six "#", "-" or "+" before a space, a tab or the end, a rule
 * of "-", or the "." or ")" after one to nine digits).
 */
export function guardMarkdownBlock(line: string): string {
  const text = line.replace(spaceOrTab, "");
  if (/^(>|#{1,6}(?=[ \t]|$)|[-+](?=[ \t]|$)|-[- \t]*$)/.test(text)) return `\\${text}`;
  return text.replace(/^(\d{1,9})([.)])(?=[ \t]|$)/, "$1\\$2");
}

/** `inner` between two delimiters placed inside its spaces and tabs; unchanged when it holds nothing else. */
export function delimitMarkdown(inner: string, delimiter: string): string {
  const match = /^([ \t]*)([\s\S]*?)([ \t]*)$/.exec(inner);
  if (!match || match[2] === "") return inner;
  return `${match[1]}${delimiter}${match[2]}${delimiter}${match[3]}`;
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
