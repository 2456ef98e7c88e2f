"use client";
// The left column: the program's name and version, the navigation, the
// three newest jobs and the default AI provider.
import Link from "next/link";
import type { AiSettingsView, Job } from "@/lib/bindings";
import { useAiSettings, useAppInfo, useJobs } from "@/lib/queries";
import { Icon } from "./Icon";
import { jobHref, jobSourceIcon, jobTitle } from "./jobs";
import { Logo } from "./Logo";
import { activeHref, navigation } from "./paths";
import { monoText, sectionCaption } from "./style";
import { relativeDay } from "./time";

const line = "1px solid var(--border)";
const oneLine = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } as const;

function Head() {
  const version = useAppInfo().data?.version;
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 10, padding: "20px 16px", borderBottom: line }}>
      <Logo size={32} />
      <div style={{ minWidth: 0 }}>
        <div style={{ fontSize: 14, fontWeight: 600, color: "var(--text)" }}>Quillory</div>
        <div data-testid="app-version" style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>
          {version ? `v${version}` : ""}
        </div>
      </div>
    </div>
  );
}

function Navigation({ path }: { path: string }) {
  const current = activeHref(path);
  return (
    <nav style={{ flex: 1, display: "flex", flexDirection: "column", gap: 2, padding: "8px 12px", overflowY: "auto" }}>
      {navigation.map((entry) => {
        const active = entry.href === current;
        return (
          <Link
            key={entry.href}
            href={entry.href}
            prefetch={false}
            aria-current={active ? "page" : undefined}
            className={active ? undefined : "hover:bg-black/5"}
            style={{
              display: "flex",
              alignItems: "center",
              gap: 10,
              width: "100%",
              padding: "8px 12px",
              borderRadius: 8,
              fontSize: 14,
              textDecoration: "none",
              background: active ? "var(--accent-dim)" : "transparent",
              color: active ? "var(--accent)" : "var(--text-muted)",
              fontWeight: active ? 500 : 400,
            }}
          >
            <Icon name={entry.icon} size={15} color={active ? "var(--accent)" : "currentColor"} />
            {entry.label}
          </Link>
        );
      })}
    </nav>
  );
}

function RecentJob({ job }: { job: Job }) {
  return (
    <Link
      href={jobHref(job)}
      prefetch={false}
      className="hover:bg-black/5"
      style={{ display: "flex", alignItems: "center", gap: 8, padding: "6px 8px", borderRadius: 8, textDecoration: "none" }}
    >
      <Icon name={jobSourceIcon(job)} size={20} color="var(--text-sub)" />
      <div style={{ minWidth: 0, flex: 1 }}>
        <div style={{ ...oneLine, fontSize: 12, color: "var(--text-muted)" }}>{jobTitle(job)}</div>
        <div style={{ ...monoText, fontSize: 12, color: "var(--text-sub)" }}>{relativeDay(job.created_at)}</div>
      </div>
    </Link>
  );
}

function Recent() {
  const jobs = useJobs();
  return (
    <section data-testid="recent" style={{ borderTop: line, padding: "12px 12px 8px" }}>
      <div
        style={{
          ...sectionCaption,
          padding: "0 8px 6px",
        }}
      >
        Recent
      </div>
      {jobs.data?.slice(0, 3).map((job) => <RecentJob key={job.id} job={job} />)}
      {jobs.data?.length === 0 && (
        <div style={{ fontSize: 12, color: "var(--text-sub)", padding: "4px 8px" }}>No analyses yet</div>
      )}
    </section>
  );
}

function defaultProvider(settings: AiSettingsView | undefined) {
  return settings?.providers.find((p) => p.config.id === settings.default_cloud_provider)?.config;
}

function ProviderBox() {
  const settings = useAiSettings();
  const provider = defaultProvider(settings.isError ? undefined : settings.data);
  return (
    <div
      data-testid="provider"
      style={{
        margin: "8px 8px 12px",
        padding: 12,
        borderRadius: 12,
        background: "var(--surface-2)",
        border: line,
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        <span
          style={{
            width: 6,
            height: 6,
            borderRadius: "50%",
            flexShrink: 0,
            background: provider ? "var(--green)" : "var(--text-sub)",
          }}
        />
        <span style={{ ...oneLine, fontSize: 12, fontWeight: 500, color: "var(--text-muted)" }}>
          {provider ? provider.name : "No AI provider"}
        </span>
      </div>
      <div style={{ ...monoText, ...oneLine, fontSize: 12, color: "var(--text-sub)", marginTop: 2 }}>
        {provider ? provider.model || "no model set" : "Connect one in AI Model"}
      </div>
    </div>
  );
}

export function Sidebar({ path }: { path: string }) {
  return (
    <aside
      style={{
        width: 208,
        height: "100%",
        flexShrink: 0,
        display: "flex",
        flexDirection: "column",
        background: "var(--surface)",
        borderRight: line,
      }}
    >
      <Head />
      <Navigation path={path} />
      <Recent />
      <ProviderBox />
    </aside>
  );
}
