import { describe, expect, it } from "vitest";
import { articleDefaultsFallback } from "../../lib/cache";
import { diskLine, diskLow, finishSettings, toolName, wizardSteps } from "./wizard";

describe("setup wizard rules", () => {
  it("the cloud mode drops the models step", () => {
    expect(wizardSteps("cloud")).toEqual(["System check", "AI mode"]);
    expect(wizardSteps("hybrid")).toEqual(["System check", "AI mode", "Models"]);
  });

  it("names known tools and shows an unknown id as itself", () => {
    expect(toolName("llama_server")).toBe("Language & vision engine");
    expect(toolName("pandoc")).toBe("pandoc");
  });

  it("writes the disk in gigabytes and flags the core's low-space sentence", () => {
    expect(diskLine({ path: "/", free_bytes: 48e9, total_bytes: 460e9 })).toBe("48.0 GB free of 460.0 GB");
    expect(diskLine(null)).toBe("Unknown");
    expect(diskLow(["yt-dlp is missing.", "Only 2.5 GB free on /."])).toBe(true);
    expect(diskLow(["Not Only space"])).toBe(false);
  });

  it("finishes with the choices, the merged defaults, then the flag", () => {
    const stored = { ...articleDefaultsFallback, target_words: 1200 };
    const settings = finishSettings("local", "pro", stored);
    expect(Object.keys(settings)).toEqual(["ai_mode", "model_tier", "defaults", "setup_complete"]);
    expect(settings.defaults).toEqual({ ...stored, ai_mode: "local" });
    expect(settings.setup_complete).toBe(true);
  });
});
