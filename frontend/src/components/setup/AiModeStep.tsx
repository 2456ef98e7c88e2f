"use client";
// Step 2: how Quillory uses AI and, unless everything runs in the cloud,
// how large the local models should be.
import { Badge, Card, monoText } from "@/components/frame";
import type { AiMode, SidecarStatus } from "@/lib/bindings";
import { useLocalModels } from "@/lib/queries";
import { caption, choiceCard, column, heading, intro } from "./styles";
import { missingEnginesLine, type ModelTier, sizeTotalLine } from "./wizard";

const modes: { id: AiMode; title: string; text: string }[] = [
  {
    id: "local",
    title: "Local",
    text: "Everything runs on this computer. Nothing is uploaded. Needs a model download.",
  },
  {
    id: "hybrid",
    title: "Hybrid",
    text: "Audio and video frames stay on this computer; only text goes to a cloud model you connect.",
  },
  {
    id: "cloud",
    title: "Cloud",
    text: "Uses your own API key. No large downloads. Video frames may be sent to the provider.",
  },
];

// A card's download line is the total of what the size picks on this computer.
const sizes: { id: ModelTier; title: string; text: string }[] = [
  { id: "lite", title: "Lite", text: "8–16 GB RAM, no or weak GPU" },
  { id: "standard", title: "Standard", text: "16–32 GB RAM or 8 GB+ VRAM" },
  { id: "pro", title: "Pro", text: "32 GB+ memory or 16 GB+ VRAM" },
];

export function AiModeStep({
  mode,
  setMode,
  size,
  setSize,
  sidecars,
}: {
  mode: AiMode;
  setMode: (mode: AiMode) => void;
  size: ModelTier;
  setSize: (size: ModelTier) => void;
  sidecars: SidecarStatus[] | undefined;
}) {
  const models = useLocalModels().data;
  const missing = missingEnginesLine(sidecars);
  return (
    <div className={column}>
      <h1 className={heading}>How should Quillory use AI?</h1>
      <p className={intro}>You can change this later in Settings, or per video.</p>
      <div className="grid gap-2">
        {modes.map((entry) => (
          <button
            key={entry.id}
            type="button"
            data-mode={entry.id}
            aria-pressed={mode === entry.id}
            onClick={() => setMode(entry.id)}
            className={choiceCard(mode === entry.id, true)}
          >
            <div className="text-[14px] font-medium text-text">{entry.title}</div>
            <div className="text-[12px] text-text-muted mt-0.5">{entry.text}</div>
          </button>
        ))}
      </div>
      {missing && (
        <Card size="lg" fill="accent" line="accent" as="p" data-engines-missing className="mt-4 text-[14px] text-text">
          {missing}
        </Card>
      )}
      {mode !== "cloud" && (
        <>
          <div className={caption}>Model size</div>
          <div className="grid grid-cols-[repeat(3,1fr)] gap-2">
            {sizes.map((entry) => (
              <button
                key={entry.id}
                type="button"
                data-size={entry.id}
                aria-pressed={size === entry.id}
                onClick={() => setSize(entry.id)}
                className={choiceCard(size === entry.id, false)}
              >
                <div className="flex items-center gap-2 text-[14px] font-medium text-text">
                  {entry.title}
                  {entry.id === "standard" && <Badge label="Recommended" />}
                </div>
                <div className="text-[12px] text-text-muted">{entry.text}</div>
                <div className={`text-[12px] text-text-sub ${monoText}`}>{sizeTotalLine(entry.id, models)}</div>
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
