"use client";
// Step 3: the local AI engine as the environment check found it, what keeps
// the local mode from running, this computer's figures, and the real model
// catalogue to download from with the models the chosen size picks marked.
import { Icon, monoText } from "@/components/frame";
import { listBox, LocalModelRow } from "@/components/models";
import type { AiMode, ModelView, SidecarStatus } from "@/lib/bindings";
import { useLocalModels } from "@/lib/queries";
import { caption, column, heading } from "./styles";
import { missingEnginesLine, type ModelTier, picksLine, tierPicks, tierTitles } from "./wizard";

function engineState(engine: SidecarStatus | undefined) {
  if (engine === undefined) return { label: "Checking…", color: "var(--text-sub)" };
  if (engine.health.state === "ok") return { label: "Ready", color: "var(--green)" };
  if (engine.health.state === "missing") return { label: "Missing", color: "var(--red)" };
  return { label: "Problem", color: "var(--red)" };
}

function Figure({ value, label }: { value: string; label: string }) {
  return (
    <div style={{ textAlign: "center" }}>
      <div style={{ fontSize: 14, fontWeight: 600 }}>{value}</div>
      <div style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>{label}</div>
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
  mode,
  tier,
  sidecars,
}: {
  title: string;
  mode: AiMode;
  tier: ModelTier;
  sidecars: SidecarStatus[] | undefined;
}) {
  const { data } = useLocalModels();
  const state = engineState(sidecars?.find((status) => status.sidecar === "llama_server"));
  const hardware = data?.hardware;
  const picks = data ? tierPicks(data, tier) : [];
  const missing = missingEnginesLine(mode, sidecars);
  return (
    <div style={column}>
      <h1 style={heading}>{title}</h1>
      <p style={{ fontSize: 14, color: "var(--text-muted)", margin: "8px 0 32px" }}>
        Quillory runs AI models directly on your machine — no API keys, no cloud, complete privacy. Models are downloaded
        once and stored locally.
      </p>
      <div
        data-engine
        style={{ padding: 16, borderRadius: 16, background: "var(--surface-2)", border: "1px solid var(--border)", marginBottom: 24 }}
      >
        <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
          <div
            style={{ width: 36, height: 36, borderRadius: 12, background: "var(--surface-3)", display: "grid", placeItems: "center" }}
          >
            <Icon name="cpu" size={18} color="var(--accent)" />
          </div>
          <div style={{ flex: 1 }}>
            <div style={{ fontSize: 14, fontWeight: 500 }}>Local AI engine</div>
            <div style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>llama-server · 127.0.0.1</div>
          </div>
          <span style={{ width: 8, height: 8, borderRadius: 999, background: state.color }} />
          <span data-engine-state style={{ fontSize: 12, fontWeight: 500, color: state.color }}>
            {state.label}
          </span>
        </div>
        {hardware && (
          <div
            style={{
              display: "grid",
              gridTemplateColumns: "repeat(3, 1fr)",
              borderTop: "1px solid var(--border)",
              marginTop: 12,
              paddingTop: 12,
            }}
          >
            <Figure value={`${hardware.ram_gb} GB`} label="RAM" />
            <Figure value={`${Math.round(hardware.free_disk_gb)} GB`} label="Free disk" />
            <Figure value={`${hardware.os} ${hardware.arch}`} label="OS" />
          </div>
        )}
      </div>
      {missing && (
        <p
          data-engines-missing
          style={{
            margin: "0 0 24px",
            padding: 16,
            borderRadius: 16,
            fontSize: 14,
            background: "var(--accent-dim)",
            border: "1px solid var(--accent)",
            color: "var(--text)",
          }}
        >
          {missing}
        </p>
      )}
      <div style={caption}>Available Models</div>
      {data ? (
        <>
          <p data-picks style={{ fontSize: 14, color: "var(--text-muted)", margin: "0 0 12px" }}>
            {picksLine(tier, picks)}
          </p>
          <div style={listBox}>
            {data.models.map((model) => (
              <LocalModelRow key={model.id} model={model} recommendation={recommendation(model, picks, tier)} />
            ))}
          </div>
        </>
      ) : (
        <p style={{ fontSize: 14, color: "var(--text-sub)" }}>Loading…</p>
      )}
    </div>
  );
}
