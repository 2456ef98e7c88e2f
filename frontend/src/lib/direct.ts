// Calls that bypass the cache: each resolves to the command's data or
// throws its CommandError.
import { commands, type PdfExport } from "./bindings";
import { unwrap } from "./result";

export async function getArticleHtml(jobId: string, embedImages = false): Promise<string> {
  return unwrap(await commands.exportArticleHtml(jobId, embedImages));
}

export async function runExportImages(jobId: string): Promise<string | null> {
  return unwrap(await commands.exportImages(jobId));
}

export async function runExportPdf(jobId: string): Promise<PdfExport | null> {
  return unwrap(await commands.exportPdf(jobId));
}
