"use client";
// The brand voices, the default marked, with one editor open at a time:
// under a voice's row, or under the last row for a new voice.
import { useState } from "react";
import { Badge } from "@/components/frame";
import { useDisclosure } from "@/components/frame/useDisclosure";
import type { BrandVoice } from "@/lib/bindings";
import { useDeleteBrandVoice, useSetDefaultBrandVoice } from "@/lib/mutations";
import { useBrandVoices } from "@/lib/queries";
import { AddRow, BoxStatus } from "./Boxes";
import { BrandVoiceEditor } from "./BrandVoiceEditor";
import { box, note, outlined, plain, row, rowTitle } from "./looks";
import { voiceSummary } from "./voices";

// The open editor: a voice's id, "" for a new voice, null for none.
type OpenEditor = string | null;

export function BrandVoiceList() {
  const voices = useBrandVoices();
  const [open, setOpen] = useState<OpenEditor>(null);
  const toggle = (id: string) => setOpen((current) => (current === id ? null : id));
  const close = () => setOpen(null);
  if (voices.isPending) return <BoxStatus text="Loading…" />;
  if (voices.isError) return <BoxStatus text={voices.error.message} failed />;
  const { voices: list, default_id: defaultId } = voices.data;
  return (
    <div data-box="voices" className={box}>
      {list.map((voice) => (
        <VoiceRow
          key={voice.id}
          voice={voice}
          isDefault={voice.id === defaultId}
          open={open === voice.id}
          onToggle={() => toggle(voice.id)}
          onClose={close}
        />
      ))}
      <AddRow
        title={list.length > 0 ? "Add another brand voice" : "Write every article in your brand voice"}
        detail="Used automatically for articles and social posts. Facts still come only from the video."
        button="Create"
        open={open === ""}
        onToggle={() => toggle("")}
      >
        <BrandVoiceEditor onClose={close} />
      </AddRow>
    </div>
  );
}

interface VoiceRowProps {
  voice: BrandVoice;
  isDefault: boolean;
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
}

// A failed "Make default" or "Delete" shows nothing: the list stays as cached.
function VoiceRow({ voice, isDefault, open, onToggle, onClose }: VoiceRowProps) {
  const makeDefault = useSetDefaultBrandVoice();
  const remove = useDeleteBrandVoice();
  const disclosure = useDisclosure(open, onClose);
  return (
    <div data-voice={voice.id} className={row}>
      <div className="flex items-center gap-2">
        <div className="flex-1 min-w-0">
          <div className={`flex items-center gap-2 ${rowTitle}`}>
            {voice.name}
            {isDefault && <Badge label="Default" color="var(--green)" />}
          </div>
          <div data-summary className={`truncate ${note}`}>
            {voiceSummary(voice)}
          </div>
        </div>
        {!isDefault && (
          <button type="button" className={outlined} onClick={() => makeDefault.mutate(voice.id)}>
            Make default
          </button>
        )}
        <button type="button" className={outlined} {...disclosure.button} onClick={onToggle}>
          Edit
        </button>
        <button type="button" className={plain("text-danger")} onClick={() => remove.mutate(voice.id)}>
          Delete
        </button>
      </div>
      {open && (
        <div {...disclosure.area} className="outline-none">
          <BrandVoiceEditor voice={voice} onClose={onClose} />
        </div>
      )}
    </div>
  );
}
