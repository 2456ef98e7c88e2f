"use client";
// The user's own websites, one editor open at a time.
import { useState } from "react";
import { useExportTargets } from "@/lib/queries";
import { AddRow, BoxStatus } from "./Boxes";
import { box } from "./looks";
import { TargetRow } from "./TargetRow";
import { WebsiteTargetEditor } from "./WebsiteTargetEditor";

export function WebsiteTargetList() {
  const targets = useExportTargets();
  const [open, setOpen] = useState<string | null>(null);
  if (targets.isPending) return <BoxStatus text="Loading…" />;
  if (targets.isError) return <BoxStatus text={targets.error.message} failed />;
  const websites = targets.data.filter((target) => target.kind === "website");
  const toggle = (id: string) => setOpen((current) => (current === id ? null : id));
  const close = () => setOpen(null);
  return (
    <div data-box="websites" style={box}>
      {websites.map((website) => (
        <TargetRow
          key={website.id}
          target={website}
          detail={website.base_url}
          removeColor="var(--danger)"
          open={open === website.id}
          onToggle={() => toggle(website.id)}
        >
          <WebsiteTargetEditor target={website} onClose={close} />
        </TargetRow>
      ))}
      <AddRow
        title={websites.length > 0 ? "Add another website" : "Publish to your own website"}
        detail="Next.js, React, Laravel, Strapi or any website with an API"
        button="Connect"
        open={open === ""}
        onToggle={() => toggle("")}
      >
        <WebsiteTargetEditor onClose={close} />
      </AddRow>
    </div>
  );
}
