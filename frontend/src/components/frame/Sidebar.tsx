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

const oneLine = "truncate";

function Head() {
  const version = useAppInfo().data?.version;
  return (
    <div className="flex items-center gap-2.5 py-5 px-4 border-b border-border">
      <Logo size={32} />
      <div className="min-w-0">
        <div className="text-[14px] font-semibold text-text">Quillory</div>
        <div data-testid="app-version" className={`text-[12px] text-text-sub ${monoText}`}>
          {version ? `v${version}` : ""}
        </div>
      </div>
    </div>
  );
}

function Navigation({ path }: { path: string }) {
  const current = activeHref(path);
  return (
    <nav className="flex-1 flex flex-col gap-0.5 py-2 px-3 overflow-y-auto">
      {navigation.map((entry) => {
        const active = entry.href === current;
        return (
          <Link
            key={entry.href}
            href={entry.href}
            prefetch={false}
            aria-current={active ? "page" : undefined}
            className={`flex items-center gap-2.5 w-full py-2 px-3 rounded-lg text-[14px] no-underline ${active ? "bg-accent-dim text-accent font-medium" : "bg-transparent text-text-muted font-normal"}`}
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
      className="hover:bg-black/5 flex items-center gap-2 py-1.5 px-2 rounded-lg no-underline"
    >
      <Icon name={jobSourceIcon(job)} size={20} color="var(--text-sub)" />
      <div className="min-w-0 flex-1">
        <div className={`text-[12px] text-text-muted ${oneLine}`}>{jobTitle(job)}</div>
        <div className={`text-[12px] text-text-sub ${monoText}`}>{relativeDay(job.created_at)}</div>
      </div>
    </Link>
  );
}

function Recent() {
  const jobs = useJobs();
  return (
    <section data-testid="recent" className="pt-3 pb-2 px-3 border-t border-border">
      <div className={`pb-1.5 px-2 ${sectionCaption}`}>Recent</div>
      {jobs.data?.slice(0, 3).map((job) => (
        <RecentJob key={job.id} job={job} />
      ))}
      {jobs.data?.length === 0 && <div className="text-[12px] text-text-sub py-1 px-2">No analyses yet</div>}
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
    <div data-testid="provider" className="mt-2 mb-3 mx-2 p-3 rounded-xl bg-surface-2 border border-border">
      <div className="flex items-center gap-2">
        <span className={`size-1.5 rounded-full shrink-0 ${provider ? "bg-green" : "bg-text-sub"}`} />
        <span className={`text-[12px] font-medium text-text-muted ${oneLine}`}>
          {provider ? provider.name : "No AI provider"}
        </span>
      </div>
      <div className={`text-[12px] text-text-sub mt-0.5 ${monoText} ${oneLine}`}>
        {provider ? provider.model || "no model set" : "Connect one in AI Models"}
      </div>
    </div>
  );
}

export function Sidebar({ path }: { path: string }) {
  return (
    <aside aria-label="Sidebar" className="w-52 h-full shrink-0 flex flex-col bg-surface border-r border-border">
      <Head />
      <Navigation path={path} />
      <Recent />
      <ProviderBox />
    </aside>
  );
}
