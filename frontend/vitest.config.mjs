import { defineConfig } from "vitest/config";

// Calendar tests read local days in a zone with summer time.
process.env.TZ = "Europe/Amsterdam";

export default defineConfig({
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
    env: { TZ: "Europe/Amsterdam" },
    setupFiles: ["src/lib/testing/setup.ts"],
  },
});
