"use client";
// The connected WordPress sites, one editor open at a time.
import { useState } from "react";
import { useExportTargets } from "@/lib/queries";
import { AddRow, BoxStatus } from "./Boxes";
import { box } from "./looks";
import { TargetRow } from "./TargetRow";
import { WordPressSiteEditor } from "./WordPressSiteEditor";

export function WordPressSiteList() {
  const targets = useExportTargets();
  const [open, setOpen] = useState<string | null>(null);
  if (targets.isPending) return <BoxStatus text="Loading…" />;
  if (targets.isError) return <BoxStatus text={targets.error.message} failed />;
  const sites = targets.data.filter((target) => target.kind === "wordpress");
  const toggle = (id: string) => setOpen((current) => (current === id ? null : id));
  const close = () => setOpen(null);
  return (
    <div data-box="wordpress" style={box}>
      {sites.map((site) => (
        <TargetRow
          key={site.id}
          target={site}
          detail={`${site.base_url} · ${site.username}`}
          removeColor="var(--accent)"
          open={open === site.id}
          onToggle={() => toggle(site.id)}
        >
          <WordPressSiteEditor site={site} onClose={close} />
        </TargetRow>
      ))}
      <AddRow
        title={sites.length > 0 ? "Add another WordPress site" : "Connect a WordPress site"}
        button="Connect"
        open={open === ""}
        onToggle={() => toggle("")}
      >
        <WordPressSiteEditor onClose={close} />
      </AddRow>
    </div>
  );
}
