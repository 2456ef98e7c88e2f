// The environment report shown outside the application window, where no
// check can run.
import type { EnvironmentReport } from "./bindings";

export const sampleEnvironment: EnvironmentReport = {
  os: "linux",
  arch: "x86_64",
  data_dir: "~/.local/share/com.quillory.app",
  disk: { path: "/", free_bytes: 48_000_000_000, total_bytes: 460_000_000_000 },
  sidecars: [
    { sidecar: "yt_dlp", path: null, health: { state: "ok", version: "2023.03.04" } },
    { sidecar: "ffmpeg", path: null, health: { state: "ok", version: "ffmpeg version 5.1" } },
    { sidecar: "ffprobe", path: null, health: { state: "ok", version: "ffprobe version 5.1" } },
    { sidecar: "whisper_server", path: null, health: { state: "ok", version: "whisper-server 1.7" } },
    { sidecar: "llama_server", path: null, health: { state: "ok", version: "llama-server b4000" } },
  ],
  pipeline_ready: true,
  problems: [],
};
