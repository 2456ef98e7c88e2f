// Copying text out of the page, shared with the editor's panels: inside the
// application window through the core's clipboard command, in a plain
// browser through the browser's clipboard.
import { commands } from "../../lib/bindings";
import { isInShell } from "../../lib/bridge";
import { unwrap } from "../../lib/result";

/** Copies `text`; fails with the command's error (its message the core's sentence). */
export async function copyText(text: string): Promise<void> {
  if (isInShell()) {
    unwrap(await commands.copyToClipboard(text, null));
    return;
  }
  await navigator.clipboard.writeText(text);
}

/**
 * Copies `html` as HTML, which a rich-text editor pastes formatted, with
 * the same markup as the plain text for an editor of source; fails as
 * copyText does.
 */
export async function copyHtml(html: string): Promise<void> {
  if (isInShell()) {
    unwrap(await commands.copyToClipboard(html, html));
    return;
  }
  const flavour = (type: string) => new Blob([html], { type });
  await navigator.clipboard.write([new ClipboardItem({ "text/html": flavour("text/html"), "text/plain": flavour("text/plain") })]);
}

/** Like copyText, but reports success instead of failing. */
export async function tryCopyText(text: string): Promise<boolean> {
  try {
    await copyText(text);
    return true;
  } catch {
    return false;
  }
}
