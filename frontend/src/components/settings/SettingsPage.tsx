"use client";
// The Settings page: updates, the starting values of new articles, the
// brand voices and the publishing targets, one labelled section each.
import type { ReactNode } from "react";
import { sectionCaption } from "@/components/frame";
import { UpdateCard } from "@/components/update/UpdateCard";
import { BrandVoiceList } from "./BrandVoiceList";
import { DefaultsBox } from "./DefaultsBox";
import { WebsiteTargetList, WordPressSiteList } from "./TargetLists";

function Section({ name, label, children }: { name: string; label: string; children: ReactNode }) {
  return (
    <section data-section={name} aria-label={label}>
      <h2 className={`font-normal mt-10 mb-3 ${sectionCaption}`}>{label}</h2>
      {children}
    </section>
  );
}

export function SettingsPage() {
  return (
    <div className="max-w-xl mx-auto p-8">
      <h1 className="text-[20px] font-semibold text-text mb-2">Settings</h1>
      <p className="text-[14px] text-text-muted mb-8">
        These are the starting values on the New Analysis screen. You can still change them for each video.
      </p>
      <Section name="updates" label="Updates">
        <UpdateCard />
      </Section>
      <Section name="defaults" label="Defaults for new articles">
        <DefaultsBox />
      </Section>
      <Section name="voices" label="Brand voice">
        <BrandVoiceList />
      </Section>
      <Section name="wordpress" label="Publish to WordPress (as many sites as you like)">
        <WordPressSiteList />
      </Section>
      <Section name="websites" label="Publish to your own websites (API, as many as you like)">
        <WebsiteTargetList />
      </Section>
    </div>
  );
}
