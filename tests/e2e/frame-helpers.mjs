// Helpers of the frame's browser tests: the host's test controls, answers
// held back inside the browser, and the bundled page of the Select fixture.
import { createRequire } from "node:module";
import path from "node:path";

const frontend = process.env.QUILLORY_FRONTEND;

/** A test control of the host: GET without a body, POST with one. */
export async function control(host, name, body, method = body === undefined ? "GET" : "POST") {
  const response = await fetch(`${host.address}/test/${name}`, {
    method,
    headers: { "Content-Type": "application/json", "X-Quillory-Token": host.token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (response.status !== 200) throw new Error(`test control ${name}: HTTP ${response.status}`);
  return response.json();
}

/**
 * Holds the browser's requests to `pathname` (those `which` accepts, when
 * given) until release() is called; `seen` resolves once the first one is
 * held.
 */
export async function hold(page, pathname, which = () => true) {
  const held = [];
  let released = false;
  let noticed;
  const seen = new Promise((resolve) => (noticed = resolve));
  await page.route(
    (url) => url.pathname === pathname,
    (route) => {
      if (released || !which(route.request())) return route.fallback();
      held.push(route);
      noticed();
    },
  );
  return {
    seen,
    release: async () => {
      released = true;
      await Promise.all(held.map((route) => route.fallback()));
    },
  };
}

export const jobOptions = {
  ai_mode: "cloud",
  format: "long_form",
  style: "tutorial",
  density: "medium",
  language: null,
  output_language: null,
  model: null,
};

/** The Select fixture as one script, with the export's stylesheet text. */
export async function selectFixtureScript() {
  const require = createRequire(path.join(frontend, "package.json"));
  const { rolldown } = await import(require.resolve("rolldown"));
  const bundle = await rolldown({
    input: path.join(frontend, "src/components/select/testing/select-fixture.tsx"),
    cwd: frontend,
    tsconfig: path.join(frontend, "tsconfig.json"),
    transform: { jsx: "react-jsx", define: { "process.env.NODE_ENV": '"production"' } },
    platform: "browser",
    logLevel: "silent",
  });
  const { output } = await bundle.generate({ format: "iife" });
  await bundle.close();
  return output[0].code;
}
