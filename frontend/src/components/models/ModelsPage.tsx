"use client";
// The Models page: the default AI mode, the local models and the cloud providers.
import { sectionCaption } from "@/components/frame";
import { ProviderRows } from "@/components/providers";
import type { ReactNode } from "react";
import { AiModeCards } from "./AiModeCards";
import { LocalModelsSection } from "./LocalModelsSection";

function Section({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section>
      <div className={`mt-10 mb-3 ${sectionCaption}`}>{label}</div>
      {children}
    </section>
  );
}

export function ModelsPage() {
  return (
    <div className="max-w-2xl mx-auto pt-8 pb-16 px-8">
      <h1 className="text-[20px] font-semibold">AI Models</h1>
      <p className="text-[14px] text-text-muted mt-2">
        Choose how Quillory writes your articles: Local runs free on your own computer, Cloud uses your provider for the
        best quality, and Hybrid keeps speech and screenshots on your computer. You can switch at any time, and pick a
        different mode for each video.
      </p>
      <Section label="How should Quillory write?">
        <AiModeCards />
      </Section>
      <Section label="Models on your computer (free)">
        <LocalModelsSection />
      </Section>
      <Section label="Cloud models (your own API key)">
        <ProviderRows />
      </Section>
    </div>
  );
}
