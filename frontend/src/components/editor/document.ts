// The stored editor document as the editor page reads it: parsing, the
// article's frames, time labels, safe link targets and the Markdown copy.
// Every field is read defensively: the document comes from the core, its
// text and links from a model.
import { emphasisMarkdown, escapeMarkdownText, guardMarkdownBlock, markdownHeadingText } from "./markdown";

export interface DocMark {
  type: string;
  attrs?: Record<string, unknown>;
}

export interface DocNode {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  text?: string;
  marks?: DocMark[];
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

/** Parses `doc_json`; text that is not a document object gives an empty document. */
export function parseDocument(docJson: string): DocNode {
  try {
    const value: unknown = JSON.parse(docJson);
    if (isObject(value) && typeof value.type === "string") return value as unknown as DocNode;
  } catch {
    // fall through to the empty document
  }
  return { type: "doc", content: [] };
}

export const childrenOf = (node: DocNode): DocNode[] =>
  Array.isArray(node.content)
    ? node.content.filter((child: unknown): child is DocNode => isObject(child) && typeof child.type === "string")
    : [];

export const attrOf = (node: DocNode | DocMark, name: string): unknown =>
  isObject(node.attrs) ? node.attrs[name] : undefined;

export const textAttr = (node: DocNode, name: string): string => {
  const value = attrOf(node, name);
  return typeof value === "string" ? value : "";
};

export const numberAttr = (node: DocNode, name: string, fallback: number): number => {
  const value = attrOf(node, name);
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
};

/** The article's frames: top-level "videoFrame" nodes in document order. */
export const topFrames = (doc: DocNode): DocNode[] => childrenOf(doc).filter((node) => node.type === "videoFrame");

export const headingLevel = (node: DocNode): number => {
  const level = numberAttr(node, "level", 2);
  return Number.isInteger(level) && level >= 1 ? level : 2;
};

const two = (n: number) => String(n).padStart(2, "0");

/** "m:ss", or "h:mm:ss" from one hour on. */
export function frameTime(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

const safeSchemes = new Set(["http:", "https:", "mailto:"]);

/**
 * A link target the page may follow: only absolute http, https and mailto
 * addresses (as the browser itself would read them); anything else, such
 * as a script address, gives "#".
 */
export function safeHref(href: unknown): string {
  if (typeof href !== "string") return "#";
  try {
    const url = new URL(href);
    return safeSchemes.has(url.protocol) ? url.href : "#";
  } catch {
    return "#";
  }
}

// Brackets, quotes and white space would end the target early and let the
// rest of a model's address read as Markdown.
const markdownTarget = (href: string) =>
  href.replace(/[()<>" \x00-\x1f\x7f]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`);

const marked = (node: DocNode, type: string) =>
  Array.isArray(node.marks) && node.marks.some((mark) => isObject(mark) && mark.type === type);

// How a text node is styled in the copy: bold wins over italic, then a link.
const styleKey = (node: DocNode): string => {
  const link = node.marks?.find((mark) => isObject(mark) && mark.type === "link");
  return `${marked(node, "bold") ? "b" : marked(node, "italic") ? "i" : ""}|${link ? safeHref(attrOf(link, "href")) : "#"}`;
};

const textOf = (node: DocNode) => (typeof node.text === "string" ? node.text : "");

// The first character the nodes from `from` on hold as text; "" when none.
function nextText(nodes: DocNode[], from: number): string {
  for (let i = from; i < nodes.length; i++) {
    const text = nodes[i].type === "text" ? textOf(nodes[i]) : nextText(childrenOf(nodes[i]), 0);
    if (text !== "") return Array.from(text)[0];
  }
  return "";
}

const lastChar = (text: string) => (text === "" ? "" : Array.from(text.slice(-2)).at(-1)!);

// Neighbouring text nodes styled alike are one run: "**a****b**" would show
// its inner asterisks.
function inlineMarkdown(nodes: DocNode[]): string {
  let out = "";
  for (let i = 0; i < nodes.length; i++) {
    const node = nodes[i];
    if (node.type !== "text") {
      out += inlineMarkdown(childrenOf(node));
      continue;
    }
    let text = textOf(node);
    while (i + 1 < nodes.length && nodes[i + 1].type === "text" && styleKey(nodes[i + 1]) === styleKey(node)) {
      text += textOf(nodes[++i]);
    }
    const href = styleKey(node).split("|")[1];
    // Inside a link its brackets are the emphasis's neighbours.
    const [before, after] = href === "#" ? [lastChar(out), nextText(nodes, i + 1)] : ["[", "]"];
    const delimiter = marked(node, "bold") ? "**" : marked(node, "italic") ? "*" : "";
    const styled = emphasisMarkdown(text, delimiter, before, after);
    out += href === "#" ? styled : `[${styled}](${markdownTarget(href)})`;
  }
  return out;
}

const indent = (text: string, by: string) =>
  text
    .split("\n")
    .map((line) => (line ? by + line : line))
    .join("\n");

// A list item: its first paragraph on the marker's line, every later
// paragraph kept as its own indented paragraph, nested blocks indented
// under the item.
function listItemMarkdown(item: DocNode, marker: string): string {
  const pad = " ".repeat(marker.length + 1);
  const parts = childrenOf(item).map((child) => ({
    paragraph: child.type === "paragraph",
    text: child.type === "paragraph" ? guardMarkdownBlock(inlineMarkdown(childrenOf(child))) : blockMarkdown(child),
  }));
  const [first, ...rest] = parts.filter((part) => part.text !== "");
  let out = `${marker} ${first ? indent(first.text, pad).slice(pad.length) : ""}`.trimEnd();
  for (const part of rest) out += (part.paragraph ? "\n\n" : "\n") + indent(part.text, pad);
  return out;
}

const isList = (node: DocNode) => node.type === "bulletList" || node.type === "orderedList";

// A list's marker: the second of its kind ("*", ")") right after a list of
// the same kind, which it would otherwise join.
function listMarker(node: DocNode, position: number, second: boolean): string {
  if (node.type === "bulletList") return second ? "*" : "-";
  return `${position}${second ? ")" : "."}`;
}

function blockMarkdown(node: DocNode, secondMarker = false): string {
  switch (node.type) {
    case "heading":
      // Markdown has six levels: deeper ones are written as the sixth.
      return `${"#".repeat(Math.min(headingLevel(node), 6))} ${markdownHeadingText(inlineMarkdown(childrenOf(node)))}`;
    case "paragraph":
      return guardMarkdownBlock(inlineMarkdown(childrenOf(node)));
    case "bulletList":
    case "orderedList":
      return childrenOf(node)
        .map((item, i) => listItemMarkdown(item, listMarker(node, i + 1, secondMarker)))
        .join("\n");
    case "blockquote":
      return blocksMarkdown(childrenOf(node))
        .split("\n")
        .map((line) => (line ? `> ${line}` : ">"))
        .join("\n");
    case "videoFrame": {
      // The alt text stays when the caption repeats it: screen and feed readers read only it.
      const alt = escapeMarkdownText(textAttr(node, "alt").replace(/[[\]]/g, ""));
      const caption = textAttr(node, "caption");
      const picture = `![${alt}](${markdownTarget(textAttr(node, "src"))})`;
      return /[^ \t]/.test(escapeMarkdownText(caption)) ? `${picture}\n${emphasisMarkdown(caption, "*")}` : picture;
    }
    default:
      return "";
  }
}

function blocksMarkdown(nodes: DocNode[]): string {
  const blocks: string[] = [];
  // The list shown last, if nothing but empty blocks came after it, and its marker.
  let lastList: string | null = null;
  let lastSecond = false;
  for (const node of nodes) {
    const second: boolean = isList(node) && lastList === node.type && !lastSecond;
    const block = blockMarkdown(node, second);
    if (block === "") continue;
    blocks.push(block);
    lastList = isList(node) ? String(node.type) : null;
    lastSecond = second;
  }
  return blocks.join("\n\n");
}

/** The article as Markdown, built from the document (not by the core). */
export const articleMarkdown = (doc: DocNode): string => blocksMarkdown(childrenOf(doc));
