"use client";
// The three AI-mode cards: which mode new articles start with, and whether
// each is ready to use.
import { Badge } from "@/components/frame";
import { useRadioGroup } from "@/components/frame/useRadioGroup";
import type { AiMode } from "@/lib/bindings";
import { articleDefaultsFallback } from "@/lib/cache";
import { useSaveDefaults } from "@/lib/mutations";
import { useAiSettings, useDefaults, useLocalModels } from "@/lib/queries";
import { modeReadiness } from "./local";

const cards: { mode: AiMode; title: string; text: string; ready: string; notReady: string }[] = [
  {
    mode: "local",
    title: "Local",
    text: "No account and no cost. Everything stays on your computer. Quality depends on the model you download.",
    ready: "Ready",
    notReady: "Download a writing model below",
  },
  {
    mode: "cloud",
    title: "Cloud",
    text: "The best writing quality. You use your own API key and pay the provider a few cents per article.",
    ready: "Ready: ",
    notReady: "Connect a provider below",
  },
  {
    mode: "hybrid",
    title: "Hybrid",
    text: "Speech and screenshots are handled on your computer, only the writing goes to the cloud.",
    ready: "Ready",
    notReady: "Connect a provider below",
  },
];

const modes = cards.map((card) => card.mode);

export function AiModeCards() {
  const defaults = useDefaults().data ?? articleDefaultsFallback;
  const models = useLocalModels().data;
  const settings = useAiSettings().data;
  const save = useSaveDefaults();
  const { group, radio } = useRadioGroup(modes, defaults.ai_mode, (mode) => save.mutate({ ai_mode: mode }));
  return (
    <div {...group} aria-label="AI mode for new articles" className="grid gap-2">
      {cards.map((card, index) => {
        const current = defaults.ai_mode === card.mode;
        const readiness = modeReadiness(card.mode, models, settings);
        let status = card.notReady;
        if (readiness.ready) {
          status = card.mode === "cloud" ? card.ready + (readiness.model || "choose a model below") : card.ready;
        }
        return (
          <button
            key={card.mode}
            type="button"
            data-card={card.mode}
            {...radio(card.mode, index)}
            className={`text-left p-4 rounded-2xl cursor-pointer ${current ? "bg-accent-dim border-[1.5px] border-accent" : "bg-surface-2 border border-border"}`}
          >
            <div className="flex items-center gap-3">
              <span data-card-title className={`flex-1 text-[14px] font-semibold ${current ? "text-accent" : "text-text"}`}>
                {card.title}
              </span>
              <Badge label={status} color={readiness.ready ? "var(--green)" : "var(--text-sub)"} />
            </div>
            <div className="text-[12px] text-text-muted mt-1">{card.text}</div>
          </button>
        );
      })}
    </div>
  );
}
