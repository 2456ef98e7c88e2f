"use client";
// Step 3: the local AI engine as the environment check found it, this
// computer's figures, and the real model catalogue to download from.
import { Icon, monoText } from "@/components/frame";
import { listBox, LocalModelRow } from "@/components/models";
import type { SidecarStatus } from "@/lib/bindings";
import { useLocalModels } from "@/lib/queries";
import { caption, column, heading } from "./styles";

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

export function ModelsStep({ title, engine }: { title: string; engine: SidecarStatus | undefined }) {
  const { data } = useLocalModels();
  const state = engineState(engine);
  const hardware = data?.hardware;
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
      <div style={caption}>Available Models</div>
      {data ? (
        <div style={listBox}>
          {data.models.map((model) => (
            <LocalModelRow key={model.id} model={model} />
          ))}
        </div>
      ) : (
        <p style={{ fontSize: 14, color: "var(--text-sub)" }}>Loading…</p>
      )}
    </div>
  );
}
