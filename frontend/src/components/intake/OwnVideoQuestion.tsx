"use client";
// "Is this your own video?": two radio cards; once answered it stays answered.
import { Card } from "@/components/frame/Card";
import { useRadioGroup } from "@/components/frame/useRadioGroup";
import type { Answer } from "../analysis/form";
import { RadioCard } from "./RadioCard";

const choices = [
  {
    value: "yes" as const,
    title: "Yes, it is mine",
    text: "Download your video from your own account (YouTube Studio, Vimeo, Loom…) and import the file here. Quillory listens to it on this computer and uses screenshots from it.",
  },
  {
    value: "no" as const,
    title: "No, it is someone else's",
    text: "Paste its link. Quillory reads the captions of the video and writes the article from them. The pictures are made by AI, because screenshots are only used for your own videos.",
  },
];

const values = choices.map((choice) => choice.value);

export function OwnVideoQuestion({ answer, onChange }: { answer: Answer; onChange: (answer: "yes" | "no") => void }) {
  const { group, radio } = useRadioGroup(values, answer, onChange);
  return (
    <Card size="md" fill="surface" line={answer === null ? "accent" : "faint"} as="section">
      <div className="text-[15px] font-semibold">Is this your own video?</div>
      <div className="text-[13px] text-text-muted mt-1">
        Required. Screenshots of a video are only used when it is yours.
      </div>
      <div {...group} aria-label="Is this your own video?" className="grid grid-cols-[1fr_1fr] gap-2.5 mt-3.5">
        {choices.map((choice, index) => (
          <RadioCard
            key={choice.value}
            size="md"
            radio={radio(choice.value, index)}
            title={choice.title}
            text={choice.text}
          />
        ))}
      </div>
    </Card>
  );
}
