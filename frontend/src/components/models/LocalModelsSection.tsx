"use client";
// The local model catalogue by role, with this computer's memory and disk.
import { monoText } from "@/components/frame";
import type { ModelRole } from "@/lib/bindings";
import { useLocalModels } from "@/lib/queries";
import { LocalModelRow } from "./LocalModelRow";

const roles: { role: ModelRole; title: string; text: string }[] = [
  { role: "writing", title: "Writing", text: "Writes the article. A bigger model writes better and needs more memory." },
  {
    role: "vision",
    title: "Understanding screenshots",
    text: "Describes video frames so the right images are placed in the article. Optional.",
  },
  { role: "speech", title: "Speech to text", text: "Turns speech into text when the video has no captions." },
];

export const listBox = {
  borderRadius: 16,
  border: "1px solid var(--border)",
  overflow: "hidden",
  display: "grid",
  gridTemplateColumns: "minmax(0, 1fr)",
  gap: 1,
  background: "var(--border)",
} as const;

export function LocalModelsSection() {
  const { data } = useLocalModels();
  if (!data) return <p style={{ fontSize: 14, color: "var(--text-sub)" }}>Loading…</p>;
  const { hardware } = data;
  return (
    <div>
      <div style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>
        {`This computer: ${hardware.ram_gb} GB memory · ${Math.round(hardware.free_disk_gb)} GB free disk`}
      </div>
      {roles.map((group) => (
        <section key={group.role} data-role={group.role} style={{ marginTop: 20 }}>
          <div style={{ fontSize: 14, fontWeight: 500 }}>{group.title}</div>
          <div style={{ fontSize: 12, color: "var(--text-sub)", margin: "2px 0 8px" }}>{group.text}</div>
          <div style={{ ...listBox, minHeight: 2 }}>
            {data.models
              .filter((model) => model.role === group.role)
              .map((model) => (
                <LocalModelRow key={model.id} model={model} />
              ))}
          </div>
        </section>
      ))}
    </div>
  );
}
