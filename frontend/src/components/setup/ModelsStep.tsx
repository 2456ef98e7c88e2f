"use client";
// Step 3: the local AI engine as the environment check found it, what runs
// without a missing engine, this computer's figures, and the real model
// catalogue to download from with the models the chosen size picks marked.
import { Card, Icon, monoText } from "@/components/frame";
import { listBox, LocalModelRow } from "@/components/models";
import type { ModelView, SidecarStatus } from "@/lib/bindings";
import { useLocalModels } from "@/lib/queries";
import { caption, column, heading } from "./styles";
import { languageEngineMissing, missingEnginesLine, type ModelTier, picksLine, tierPicks, tierTitles } from "./wizard";

// The state's word with its dot and text colour classes.
function engineState(engine: SidecarStatus | undefined) {
  if (engine === undefined) return { label: "Checking…", dot: "bg-text-sub", text: "text-text-sub" };
  if (engine.health.state === "ok") return { label: "Ready", dot: "bg-green", text: "text-green" };
  if (engine.health.state === "missing") return { label: "Missing", dot: "bg-red", text: "text-red" };
  return { label: "Problem", dot: "bg-red", text: "text-red" };
}

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div className="text-center">
      <div className="text-[14px] font-semibold">{value}</div>
      <div className={`text-[12px] text-text-sub ${monoText}`}>{label}</div>
    </div>
  );
}

// The size's picks carry its badge; a speech model keeps this computer's.
function recommendation(model: ModelView, picks: ModelView[], tier: ModelTier) {
  if (model.role === "speech") return model.recommended ? "Recommended for this computer" : null;
  return picks.includes(model) ? `Recommended for ${tierTitles[tier]}` : null;
}

export function ModelsStep({
  title,
  tier,
  sidecars,
}: {
  title: string;
  tier: ModelTier;
  sidecars: SidecarStatus[] | undefined;
}) {
  const { data } = useLocalModels();
  const state = engineState(sidecars?.find((status) => status.sidecar === "llama_server"));
  const hardware = data?.hardware;
  const picks = data ? tierPicks(data, tier) : [];
  const missing = missingEnginesLine(sidecars);
  return (
    <div className={column}>
      <h1 className={heading}>{title}</h1>
      <p className="text-[14px] text-text-muted mt-2 mb-8">
        Quillory runs AI models directly on your machine — no API keys, no cloud, complete privacy. Models are
        downloaded once and stored locally.
      </p>
      <Card size="lg" fill="grey" line="faint" data-engine className="mb-6">
        <div className="flex items-center gap-3">
          <div className="size-9 rounded-xl bg-surface-3 grid place-items-center">
            <Icon name="cpu" size={18} color="var(--accent)" />
          </div>
          <div className="flex-1">
            <div className="text-[14px] font-medium">Local AI engine</div>
            <div className={`text-[12px] text-text-sub ${monoText}`}>llama-server · 127.0.0.1</div>
          </div>
          <span className={`size-2 rounded-full ${state.dot}`} />
          <span data-engine-state className={`text-[12px] font-medium ${state.text}`}>
            {state.label}
          </span>
        </div>
        {hardware && (
          <div className="grid grid-cols-[repeat(3,1fr)] border-t border-t-border mt-3 pt-3">
            <Figure value={`${hardware.ram_gb} GB`} label="RAM" />
            <Figure value={`${Math.round(hardware.free_disk_gb)} GB`} label="Free disk" />
            <Figure value={`${hardware.os} ${hardware.arch}`} label="OS" />
          </div>
        )}
      </Card>
      {missing && (
        <Card size="lg" fill="accent" line="accent" as="p" data-engines-missing className="mb-6 text-[14px] text-text">
          {missing}
        </Card>
      )}
      <div className={caption}>Available Models</div>
      {data ? (
        <>
          <p data-picks className="text-[14px] text-text-muted mb-3">
            {picksLine(tier, picks, languageEngineMissing(sidecars))}
          </p>
          <div className={listBox}>
            {data.models.map((model) => (
              <LocalModelRow key={model.id} model={model} recommendation={recommendation(model, picks, tier)} />
            ))}
          </div>
        </>
      ) : (
        <p className="text-[14px] text-text-sub">Loading…</p>
      )}
    </div>
  );
}
