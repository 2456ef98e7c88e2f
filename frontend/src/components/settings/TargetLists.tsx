"use client";
// The two publishing target lists: the WordPress sites and the user's own
// websites, each with one editor open at a time.
import { type ComponentType, useState } from "react";
import type { ExportTarget } from "@/lib/bindings";
import { useExportTargets } from "@/lib/queries";
import { AddRow, BoxStatus } from "./Boxes";
import { box } from "./looks";
import { TargetRow } from "./TargetRow";
import { WebsiteTargetEditor } from "./WebsiteTargetEditor";
import { WordPressSiteEditor } from "./WordPressSiteEditor";

interface ListLook {
  kind: "wordpress" | "website";
  detail: (target: ExportTarget) => string;
  /** The remove button's text colour class. */
  removeColor: string;
  addFirst: string;
  addAnother: string;
  addDetail?: string;
  Editor: ComponentType<{ target?: ExportTarget; onClose: () => void }>;
}

function TargetList({ look }: { look: ListLook }) {
  const targets = useExportTargets();
  // The open editor: a target's id, "" for a new one, null for none.
  const [open, setOpen] = useState<string | null>(null);
  if (targets.isPending) return <BoxStatus text="Loading…" />;
  if (targets.isError) return <BoxStatus text={targets.error.message} failed />;
  const listed = targets.data.filter((target) => target.kind === look.kind);
  const toggle = (id: string) => setOpen((current) => (current === id ? null : id));
  const close = () => setOpen(null);
  const { Editor } = look;
  return (
    <div data-box={look.kind} className={box}>
      {listed.map((target) => (
        <TargetRow
          key={target.id}
          target={target}
          detail={look.detail(target)}
          removeColor={look.removeColor}
          open={open === target.id}
          onToggle={() => toggle(target.id)}
        >
          <Editor target={target} onClose={close} />
        </TargetRow>
      ))}
      <AddRow
        title={listed.length > 0 ? look.addAnother : look.addFirst}
        detail={look.addDetail}
        button="Connect"
        open={open === ""}
        onToggle={() => toggle("")}
      >
        <Editor onClose={close} />
      </AddRow>
    </div>
  );
}

const wordpress: ListLook = {
  kind: "wordpress",
  detail: (site) => `${site.base_url} · ${site.username}`,
  removeColor: "text-accent",
  addFirst: "Connect a WordPress site",
  addAnother: "Add another WordPress site",
  Editor: WordPressSiteEditor,
};

const websites: ListLook = {
  kind: "website",
  detail: (website) => website.base_url,
  removeColor: "text-danger",
  addFirst: "Publish to your own website",
  addAnother: "Add another website",
  addDetail: "Next.js, React, Laravel, Strapi or any website with an API",
  Editor: WebsiteTargetEditor,
};

export const WordPressSiteList = () => <TargetList look={wordpress} />;
export const WebsiteTargetList = () => <TargetList look={websites} />;
