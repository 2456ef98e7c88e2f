"use client";
// The local model catalogue by role, with this computer's memory and disk.
import { monoText } from "@/components/frame";
import type { ModelRole } from "@/lib/bindings";
import { useLocalModels } from "@/lib/queries";
import { LocalModelRow } from "./LocalModelRow";

const roles: { role: ModelRole; title: string; text: string }[] = [
  {
    role: "writing",
    title: "Writing",
    text: "Writes the article. A bigger model writes better and needs more memory.",
  },
  {
    role: "vision",
    title: "Understanding screenshots",
    text: "Describes video frames so the right images are placed in the article. Optional.",
  },
  { role: "speech", title: "Speech to text", text: "Turns speech into text when the video has no captions." },
];

export const listBox =
  "rounded-2xl border border-border overflow-hidden grid grid-cols-[minmax(0,1fr)] gap-px bg-border";

export function LocalModelsSection() {
  const { data } = useLocalModels();
  if (!data) return <p className="text-[14px] text-text-sub">Loading…</p>;
  const { hardware } = data;
  return (
    <div>
      <div className={`text-[12px] text-text-sub ${monoText}`}>
        {`This computer: ${hardware.ram_gb} GB memory · ${Math.round(hardware.free_disk_gb)} GB free disk`}
      </div>
      {roles.map((group) => (
        <section key={group.role} data-role={group.role} className="mt-5">
          <div className="text-[14px] font-medium">{group.title}</div>
          <div className="text-[12px] text-text-sub mt-0.5 mb-2">{group.text}</div>
          <div className={`min-h-0.5 ${listBox}`}>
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
