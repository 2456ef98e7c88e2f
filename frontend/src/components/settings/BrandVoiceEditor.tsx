"use client";
// Writes one brand voice: a working copy of it, sent whole on save. The
// core trims and cuts the texts; the editor shows what comes back.
import { type ReactNode, useState } from "react";
import { Field, monoText } from "@/components/frame";
import { Select } from "@/components/select";
import type { BrandVoice } from "@/lib/bindings";
import { useSaveBrandVoice } from "@/lib/mutations";
import { EditorButtons, ErrorLine } from "./Boxes";
import { failure, note, outlined, tinted } from "./looks";
import { type EditedVoice, editableVoice, hasTone, perspectiveOptions, toggleTone, toneChoices } from "./voices";

const label = "block text-[12px] font-medium mb-1";
// The editor's text areas: compact boxes with the larger type, taller on demand.
const area = { as: "textarea", look: "compact", textSize: 14, className: "resize-y" } as const;

function Labelled({ text, children }: { text: string; children: ReactNode }) {
  return (
    <label className="block min-w-0">
      <span className={label}>{text}</span>
      {children}
    </label>
  );
}

export function BrandVoiceEditor({ voice, onClose }: { voice?: BrandVoice; onClose: () => void }) {
  const [draft, setDraft] = useState<EditedVoice>(() => editableVoice(voice));
  const save = useSaveBrandVoice();
  const set = (change: Partial<EditedVoice>) => setDraft((current) => ({ ...current, ...change }));
  const text = (key: "name" | "about" | "use_words" | "avoid_words" | "sample") => ({
    value: draft[key],
    onChange: (e: { target: { value: string } }) => set({ [key]: e.target.value }),
  });
  return (
    <div data-editor="voice" className="grid gap-3 pt-3">
      <Labelled text="Name">
        <Field look="compact" textSize={14} placeholder="e.g. Coach Pro brand" {...text("name")} />
      </Labelled>
      <Labelled text="Who you are and who you write for">
        <Field
          {...area}
          rows={3}
          placeholder="We make coaching software for independent coaches. Our readers are busy, not technical, and want practical steps."
          {...text("about")}
        />
      </Labelled>
      <div role="group" aria-label="Tone">
        <span className={label}>Tone</span>
        <div className="flex flex-wrap gap-1.5">
          {toneChoices.map((choice) => {
            const chosen = hasTone(draft.tone, choice);
            return (
              <button
                key={choice}
                type="button"
                aria-pressed={chosen}
                className={chosen ? tinted : outlined}
                onClick={() => set({ tone: toggleTone(draft.tone, choice) })}
              >
                {choice}
              </button>
            );
          })}
        </div>
      </div>
      <div>
        <span className={label}>Point of view</span>
        <Select
          size="sm"
          ariaLabel="Point of view"
          value={draft.perspective}
          options={perspectiveOptions}
          onChange={(value) => set({ perspective: String(value) })}
        />
      </div>
      <div className="grid grid-cols-[1fr_1fr] gap-3">
        <Labelled text="Words and phrases you like">
          <Field {...area} rows={3} placeholder="clients, sessions, simple" {...text("use_words")} />
        </Labelled>
        <Labelled text="Words you never use">
          <Field {...area} rows={3} placeholder="game-changer, leverage, synergy" {...text("avoid_words")} />
        </Labelled>
      </div>
      <div>
        <Labelled text="A sample of your writing (best of all)">
          <Field
            {...area}
            rows={6}
            placeholder="Paste two or three paragraphs you wrote yourself. Quillory imitates the voice and rhythm, never the content."
            {...text("sample")}
          />
        </Labelled>
        {/* A counter only: the core cuts the sample, typing is never stopped. */}
        <div data-counter className={`${note} ${monoText}`}>
          {draft.sample.length}/6000
        </div>
      </div>
      <EditorButtons
        saveLabel="Save brand voice"
        saving={save.isPending}
        onSave={() => save.mutate(draft, { onSuccess: onClose })}
        onCancel={onClose}
      >
        <ErrorLine text={failure(save.error)} />
      </EditorButtons>
    </div>
  );
}
