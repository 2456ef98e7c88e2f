// Which vision model the face-check notice speaks of, and how its download reads.
import type { ModelView } from "@/lib/bindings";

export type VisionState =
  | { kind: "installed"; model: ModelView }
  | { kind: "needed"; model: ModelView }
  | { kind: "none" };

/** The first installed vision model, else the one to offer: recommended, else fitting, else the first. */
export function visionState(models: readonly ModelView[] | undefined): VisionState {
  const vision = (models ?? []).filter((model) => model.role === "vision");
  const installed = vision.find((model) => model.status === "installed");
  if (installed) return { kind: "installed", model: installed };
  const pick = vision.find((model) => model.recommended) ?? vision.find((model) => model.fits) ?? vision[0];
  return pick ? { kind: "needed", model: pick } : { kind: "none" };
}

/** Bytes as gigabytes with one decimal: 4,700,000,000 reads "4.7 GB". */
export const gigabytes = (bytes: number) => `${(bytes / 1_000_000_000).toFixed(1)} GB`;

/** Downloaded share in percent, at most 100; 0 for a model of unknown size. */
export function downloadPercent(model: Pick<ModelView, "size_bytes" | "downloaded_bytes">): number {
  if (model.size_bytes === 0) return 0;
  return Math.min(100, (model.downloaded_bytes * 100) / model.size_bytes);
}
