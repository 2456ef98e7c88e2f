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
      <div
        style={{
          ...sectionCaption,
          margin: "40px 0 12px",
        }}
      >
        {label}
      </div>
      {children}
    </section>
  );
}

export function ModelsPage() {
  return (
    <div style={{ maxWidth: "42rem", margin: "0 auto", padding: "32px 32px 64px" }}>
      <h1 style={{ fontSize: 20, fontWeight: 600, margin: 0 }}>AI Models</h1>
      <p style={{ fontSize: 14, color: "var(--text-muted)", margin: "8px 0 0" }}>
        Choose how Quillory writes your articles: free on your own computer, or with ChatGPT and other cloud models for
        the best quality. You can switch at any time, and pick a different mode for each video.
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
