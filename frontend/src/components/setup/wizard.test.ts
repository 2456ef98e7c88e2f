import { describe, expect, it } from "vitest";
import type { LocalModels, ModelView, SidecarStatus } from "../../lib/bindings";
import { articleDefaultsFallback } from "../../lib/cache";
import {
  diskLine,
  diskLow,
  finishSettings,
  missingEnginesLine,
  picksLine,
  tierPicks,
  toolName,
  wizardSteps,
} from "./wizard";

const model = (id: string, role: ModelView["role"], min_ram_gb: number, quality: number): ModelView => ({
  id,
  name: id,
  role,
  description: "",
  quality,
  min_ram_gb,
  size_bytes: 1e9,
  fits: true,
  recommended: false,
  status: "not_installed",
  downloaded_bytes: 0,
  error: null,
  in_use: false,
});

const catalogue = (ram_gb: number): LocalModels => ({
  hardware: { ram_gb, free_disk_gb: 100, os: "linux", arch: "x86_64" },
  models: [
    model("speech", "speech", 2, 5),
    model("w6", "writing", 6, 1),
    model("w8-a", "writing", 8, 3),
    model("w8-b", "writing", 8, 3),
    model("w16", "writing", 16, 4),
    model("w32", "writing", 32, 5),
    model("v8", "vision", 8, 3),
    model("v12", "vision", 12, 4),
  ],
});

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

  it("a size picks the best writing and vision model within its memory and the computer's", () => {
    const picks = (ram: number, tier: "lite" | "standard" | "pro") => tierPicks(catalogue(ram), tier).map((m) => m.id);
    const cases: [number, "lite" | "standard" | "pro", string[]][] = [
      [64, "lite", ["w8-b", "v8"]],
      [64, "standard", ["w16", "v12"]],
      [64, "pro", ["w32", "v12"]],
      [12, "pro", ["w8-b", "v12"]],
      [6, "standard", ["w6"]],
      [4, "lite", []],
    ];
    for (const [ram, tier, ids] of cases) expect(picks(ram, tier), `${ram} GB, ${tier}`).toEqual(ids);
  });

  it("names the picks and what Finish downloads", () => {
    const [writing, vision] = tierPicks(catalogue(64), "standard");
    expect(picksLine("standard", [writing, vision])).toBe("The Standard size picks w16 and v12; Quillory downloads them when you finish.");
    const here = { ...writing, status: "installed" as const };
    expect(picksLine("pro", [here, vision])).toBe("The Pro size picks w16 and v12; Quillory downloads v12 when you finish.");
    expect(picksLine("lite", [here])).toBe("The Lite size picks w16, already on this computer.");
    expect(picksLine("lite", [])).toBe("The Lite size fits no model on this computer's memory.");
  });

  it("says in one sentence which missing engines keep the local mode from running", () => {
    const status = (sidecar: SidecarStatus["sidecar"], state: "ok" | "missing"): SidecarStatus => ({
      sidecar,
      path: null,
      health: state === "ok" ? { state, version: "1" } : { state },
    });
    const both = [status("ffmpeg", "missing"), status("whisper_server", "missing"), status("llama_server", "missing")];
    expect(missingEnginesLine("local", both)).toBe(
      "Local mode cannot run until the speech recognition engine and the language & vision engine are installed; " +
        "to go on now, go Back and choose Cloud or Hybrid.",
    );
    expect(missingEnginesLine("local", [status("whisper_server", "ok"), status("llama_server", "missing")])).toMatch(
      /^Local mode cannot run until the language & vision engine is installed;/,
    );
    expect(missingEnginesLine("hybrid", both)).toBeNull();
    expect(missingEnginesLine("local", [status("whisper_server", "ok"), status("ffmpeg", "missing")])).toBeNull();
    expect(missingEnginesLine("local", undefined)).toBeNull();
  });

  it("finishes with the choices, the merged defaults, then the flag", () => {
    const stored = { ...articleDefaultsFallback, target_words: 1200 };
    const settings = finishSettings("local", "pro", stored);
    expect(Object.keys(settings)).toEqual(["ai_mode", "model_tier", "defaults", "setup_complete"]);
    expect(settings.defaults).toEqual({ ...stored, ai_mode: "local" });
    expect(settings.setup_complete).toBe(true);
  });
});
