// Helpers of the publish and social panel tests: the editor page opened
// with one of its panels, publishing targets on the host's fakes, what the
// fakes answered and when, and an article with a chosen number of pictures.
import { copyFileSync, readdirSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { hydrated, openBrowser } from "./harness.mjs";
import { call } from "./jobs.mjs";

export const button = (scope, name) => scope.getByRole("button", { name, exact: true });

/** The editor page of `id` with the panel of the header button `panel` open; `prepare(page)` runs before the page loads. */
export async function openPanel(host, id, panel, prepare = async () => {}) {
  const browser = await openBrowser(host);
  await browser.page.setViewportSize({ width: 1280, height: 1000 });
  await prepare(browser.page);
  await browser.page.goto(`${host.address}/editor/?id=${id}`);
  await hydrated(browser.page, "main[data-page=editor]");
  await browser.page.waitForSelector("main[data-state=article]");
  await button(browser.page, panel).click();
  return browser;
}

export const websiteConfig = (host, { images = "multipart", route = "/api/posts" } = {}) => ({
  url: `http://127.0.0.1:${host.ports.website}${route}`,
  method: "POST",
  auth: "none",
  auth_header: "",
  images,
  fields: [
    { from: "title", to: "title" },
    { from: "content_html", to: "content" },
  ],
});

/** Saves a website target; resolves to its id. */
export async function addWebsite(host, name, options) {
  const list = await call(host, "save_website_target", { id: null, name, config: websiteConfig(host, options), secret: null });
  return list.find((target) => target.name === name).id;
}

/** Saves a WordPress target on the fake; resolves to its id. */
export async function addWordpress(host, name) {
  const baseUrl = `http://127.0.0.1:${host.ports.wordpress}`;
  const list = await call(host, "save_wordpress_target", { id: null, name, baseUrl, username: "editor", appPassword: "abcdefgh" });
  return list.find((target) => target.name === name).id;
}

export async function removeTargets(host) {
  for (const target of await call(host, "list_export_targets")) await call(host, "remove_export_target", { id: target.id });
}

/** What the fake `name` ("website" or "wordpress") has answered: [{method, path, arrived, sent}], oldest first. */
export function exchanges(host, name) {
  return new Promise((resolve, reject) => {
    http
      .get({ host: "127.0.0.1", port: host.ports[name], path: "/fake/exchanges", agent: false }, (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () => resolve(JSON.parse(Buffer.concat(chunks).toString("utf8"))));
      })
      .on("error", reject);
  });
}

/**
 * Rewrites the job's article so that it holds exactly `count` pictures
 * (copies of its first frame file); resolves to a function that puts the
 * original back.
 */
export async function withPictures(host, jobId, count) {
  const record = await call(host, "get_article_for_job", { jobId });
  const doc = JSON.parse(record.doc_json);
  const dir = await call(host, "get_project_dir", { jobId });
  const first = readdirSync(path.join(dir, "frames")).find((name) => name.endsWith(".jpg"));
  const frame = doc.content.find((node) => node.type === "videoFrame");
  const pictures = Array.from({ length: count }, (_, i) => {
    const src = `frames/p${i + 1}.jpg`;
    copyFileSync(path.join(dir, "frames", first), path.join(dir, src));
    return { ...frame, attrs: { ...frame.attrs, src } };
  });
  const content = [...doc.content.filter((node) => node.type !== "videoFrame"), ...pictures];
  await call(host, "save_article", { id: record.id, docJson: JSON.stringify({ ...doc, content }), reason: null });
  return () => call(host, "save_article", { id: record.id, docJson: record.doc_json, reason: null });
}
