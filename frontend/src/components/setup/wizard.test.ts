import { describe, expect, it } from "vitest";
import type { LocalModels, ModelView, SidecarStatus } from "../../lib/bindings";
import { articleDefaultsFallback } from "../../lib/cache";
import {
  diskLine,
  diskLow,
  finishSettings,
  missingEnginesLine,
  picksLine,
  sizeTotalLine,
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

// The core's answer on a 24 GB computer: Pro picks what Standard does.
const catalogue: LocalModels = {
  hardware: { ram_gb: 24, free_disk_gb: 100, os: "linux", arch: "x86_64" },
  models: [model("speech", "speech", 2, 5), model("w8", "writing", 8, 3), model("w16", "writing", 16, 4), model("v12", "vision", 12, 4)],
  sizes: [
    { size: "lite", model_ids: ["w8"], total_bytes: 8.04e9, same_as: null },
    { size: "standard", model_ids: ["w16", "v12"], total_bytes: 14.46e9, same_as: null },
    { size: "pro", model_ids: ["w16", "v12"], total_bytes: 14.46e9, same_as: "standard" },
  ],
};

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

  it("a size card states the total of its picks and the size it repeats, as the core gives them", () => {
    expect(sizeTotalLine("lite", catalogue)).toBe("8.0 GB");
    expect(sizeTotalLine("standard", catalogue)).toBe("14.5 GB");
    expect(sizeTotalLine("pro", catalogue)).toBe("14.5 GB · same models as Standard");
    expect(sizeTotalLine("lite", { ...catalogue, sizes: [{ size: "lite", model_ids: [], total_bytes: 0, same_as: null }] })).toBe(
      "No model fits",
    );
    expect(sizeTotalLine("lite", undefined)).toBe("…");
    expect(tierPicks(catalogue, "pro").map((m) => m.id)).toEqual(["w16", "v12"]);
  });

  it("names the picks, what Finish downloads, and that they wait for a missing engine", () => {
    const [writing, vision] = tierPicks(catalogue, "standard");
    expect(picksLine("standard", [writing, vision])).toBe(
      "The Standard size picks w16 and v12; Quillory downloads them (2.0 GB) when you finish.",
    );
    const here = { ...writing, status: "installed" as const };
    expect(picksLine("pro", [here, vision])).toBe("The Pro size picks w16 and v12; Quillory downloads v12 (1.0 GB) when you finish.");
    expect(picksLine("lite", [here])).toBe("The Lite size picks w16, already on this computer.");
    expect(picksLine("lite", [])).toBe("The Lite size fits no model on this computer's memory.");
    expect(picksLine("standard", [writing, vision], true)).toBe(
      "The Standard size picks w16 and v12; Quillory downloads them (2.0 GB) when you finish, " +
        "but they cannot run until the language & vision engine is installed.",
    );
  });

  it("with an engine missing says what runs now and what needs the engine", () => {
    const status = (sidecar: SidecarStatus["sidecar"], state: "ok" | "missing"): SidecarStatus => ({
      sidecar,
      path: null,
      health: state === "ok" ? { state, version: "1" } : { state },
    });
    const engines = (speech: "ok" | "missing", language: "ok" | "missing") => [
      status("ffmpeg", "ok"),
      status("whisper_server", speech),
      status("llama_server", language),
    ];
    const cases: [SidecarStatus[] | undefined, string | null][] = [
      [
        engines("missing", "missing"),
        "Quillory can make an article on this installation now from a video link that has captions, in Cloud mode with a provider you connect under AI Models. " +
          "A video file or a link without captions needs the speech recognition engine; " +
          "Local and Hybrid need the language & vision engine.",
      ],
      [
        engines("missing", "ok"),
        "Quillory can make an article on this installation now from a video link that has captions, in any mode. " +
          "A video file or a link without captions needs the speech recognition engine.",
      ],
      [
        engines("ok", "missing"),
        "Quillory can make an article on this installation now from a video file or a link, in Cloud mode with a provider you connect under AI Models. " +
          "Local and Hybrid need the language & vision engine.",
      ],
      [engines("ok", "ok"), null],
      [[status("ffmpeg", "missing")], null],
      [undefined, null],
    ];
    for (const [sidecars, line] of cases) expect(missingEnginesLine(sidecars)).toBe(line);
  });

  it("finishes with the choices, the merged defaults, then the flag", () => {
    const stored = { ...articleDefaultsFallback, target_words: 1200 };
    const settings = finishSettings("local", "pro", stored);
    expect(Object.keys(settings)).toEqual(["ai_mode", "model_tier", "defaults", "setup_complete"]);
    expect(settings.defaults).toEqual({ ...stored, ai_mode: "local" });
    expect(settings.setup_complete).toBe(true);
  });
});
