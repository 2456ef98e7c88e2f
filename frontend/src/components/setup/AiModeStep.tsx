"use client";
// Step 2: how Quillory uses AI and, unless everything runs in the cloud,
// how large the local models should be.
import { Badge, Card, monoText } from "@/components/frame";
import { useRadioGroup } from "@/components/frame/useRadioGroup";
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

const modeIds = modes.map((entry) => entry.id);
const sizeIds = sizes.map((entry) => entry.id);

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
  const modeGroup = useRadioGroup(modeIds, mode, setMode);
  const sizeGroup = useRadioGroup(sizeIds, size, setSize);
  const models = useLocalModels().data;
  const missing = missingEnginesLine(sidecars);
  return (
    <div className={column}>
      <h1 className={heading}>How should Quillory use AI?</h1>
      <p className={intro}>You can change this later in Settings, or per video.</p>
      <div {...modeGroup.group} aria-label="AI mode" className="grid gap-2">
        {modes.map((entry, index) => (
          <button
            key={entry.id}
            type="button"
            data-mode={entry.id}
            {...modeGroup.radio(entry.id, index)}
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
          <div id="model-size" className={caption}>
            Model size
          </div>
          <div {...sizeGroup.group} aria-labelledby="model-size" className="grid grid-cols-[repeat(3,1fr)] gap-2">
            {sizes.map((entry, index) => (
              <button
                key={entry.id}
                type="button"
                data-size={entry.id}
                {...sizeGroup.radio(entry.id, index)}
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
