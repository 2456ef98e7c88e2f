"use client";
// The three AI-mode cards: which mode new articles start with, and whether
// each is ready to use.
import { Badge } from "@/components/frame";
import type { AiMode } from "@/lib/bindings";
import { articleDefaultsFallback } from "@/lib/cache";
import { useSaveDefaults } from "@/lib/mutations";
import { useAiSettings, useDefaults, useLocalModels } from "@/lib/queries";
import { modeReadiness } from "./local";

const cards: { mode: AiMode; title: string; text: string; ready: string; notReady: string }[] = [
  {
    mode: "local",
    title: "Free, on your computer",
    text: "No account and no cost. Everything stays on your computer. Quality depends on the model you download.",
    ready: "Ready",
    notReady: "Download a writing model below",
  },
  {
    mode: "cloud",
    title: "ChatGPT or another cloud model",
    text: "The best writing quality. You use your own API key and pay the provider a few cents per article.",
    ready: "Ready: ",
    notReady: "Connect a provider below",
  },
  {
    mode: "hybrid",
    title: "Mixed",
    text: "Speech and screenshots are handled on your computer, only the writing goes to the cloud.",
    ready: "Ready",
    notReady: "Connect a provider below",
  },
];

export function AiModeCards() {
  const defaults = useDefaults().data ?? articleDefaultsFallback;
  const models = useLocalModels().data;
  const settings = useAiSettings().data;
  const save = useSaveDefaults();
  return (
    <div style={{ display: "grid", gap: 8 }}>
      {cards.map((card) => {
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
            aria-pressed={current}
            onClick={() => save.mutate({ ai_mode: card.mode })}
            style={{
              textAlign: "left",
              padding: 16,
              borderRadius: 16,
              cursor: "pointer",
              background: current ? "var(--accent-dim)" : "var(--surface-2)",
              border: current ? "1.5px solid var(--accent)" : "1px solid var(--border)",
            }}
          >
            <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
              <span style={{ flex: 1, fontSize: 14, fontWeight: 600, color: current ? "var(--accent)" : "var(--text)" }}>
                {card.title}
              </span>
              <Badge label={status} color={readiness.ready ? "var(--green)" : "var(--text-sub)"} />
            </div>
            <div style={{ fontSize: 12, color: "var(--text-muted)", marginTop: 4 }}>{card.text}</div>
          </button>
        );
      })}
    </div>
  );
}
