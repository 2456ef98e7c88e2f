"use client";
// The finished article of one job, read-only, and every way out of the
// program: copies, PDF and picture exports, social posts and publishing.
import Link from "next/link";
import { type ReactNode, useMemo, useState } from "react";
import { Icon } from "@/components/frame";
import { useDisclosure } from "@/components/frame/useDisclosure";
import { assetUrl, isInShell } from "@/lib/bridge";
import { useArticleForJob, useArticleSeo, useArticleWarnings, useJob, useProjectDir } from "@/lib/queries";
import { ArticleView } from "./ArticleView";
import { parseDocument, topFrames } from "./document";
import { EditorHeader, ExportLines } from "./EditorHeader";
import { JobWarnings } from "./JobWarnings";
import { EditorPanel, type OpenPanel } from "./panels";
import { SideColumn } from "./SideColumn";
import { useEditorActions } from "./useEditorActions";

function Centred({ children, state }: { children: ReactNode; state: string }) {
  return (
    <main
      className="flex min-h-0 flex-1 items-center justify-center text-[14px] text-text-muted"
      data-page="editor"
      data-state={state}
    >
      <p>{children}</p>
    </main>
  );
}

export function EditorPage({ id }: { id: string }) {
  const job = useJob(id || null);
  const article = useArticleForJob(id || null);
  const projectDir = useProjectDir(id);
  const seo = useArticleSeo(id);
  const warnings = useArticleWarnings(id);
  const record = article.data;
  // Parsed once per record: a new one arrives when a written section invalidates the query.
  const doc = useMemo(() => (record ? parseDocument(record.doc_json) : null), [record]);
  const frames = useMemo(() => (doc ? topFrames(doc) : []), [doc]);
  const actions = useEditorActions(doc, id);
  const [panel, setPanel] = useState<OpenPanel>("none");
  const closePanel = () => setPanel("none");
  // The panels load what they show: the focus goes to the panel itself.
  const publish = useDisclosure<HTMLElement>(panel === "publish", closePanel, { focus: "area" });
  const social = useDisclosure<HTMLElement>(panel === "social", closePanel, { focus: "area" });

  if (article.isLoading) return <Centred state="loading">Loading article…</Centred>;
  if (!id || !record || !doc)
    return (
      <Centred state="empty">
        No article yet.{" "}
        <Link href="/" className="underline text-accent">
          Analyse a video
        </Link>
      </Centred>
    );

  const dir = projectDir.data;
  const frameSrc = (src: string) => (dir && isInShell() ? assetUrl(`${dir}/${src}`) : "");
  const togglePanel = (next: "publish" | "social") => setPanel((open) => (open === next ? "none" : next));

  return (
    <main className="flex min-h-0 flex-1" data-page="editor" data-state="article">
      <div className="flex min-w-0 flex-1 flex-col gap-5 overflow-y-auto px-10 py-8">
        <EditorHeader
          sourceKind={job.data?.source_kind}
          durationMs={job.data?.duration_ms}
          words={record.word_count}
          frames={frames.length}
          copyResult={actions.copyResult}
          pdf={actions.pdf}
          images={actions.images}
          panel={panel}
          disclosures={{ publish: publish.button, social: social.button }}
          onCopy={(kind) => void actions.copy(kind)}
          onPdf={() => void actions.exportPdf()}
          onImages={() => void actions.exportImages()}
          onPanel={togglePanel}
        />
        <ExportLines pdf={actions.pdf} images={actions.images} frames={frames.length} />
        <EditorPanel
          open={panel}
          area={panel === "social" ? social.area : publish.area}
          jobId={id}
          copy={actions.copy}
          exportPdf={actions.exportPdf}
        />
        <JobWarnings warnings={warnings.data ?? []} />
        <ArticleView doc={doc} frameSrc={frameSrc} language={record.language} />
        <Link href="/" className="flex items-center gap-1.5 text-[14px] text-accent">
          <Icon name="plus" size={14} />
          Analyse another video
        </Link>
      </div>
      <SideColumn seo={seo.data} language={record.language} frames={frames} frameSrc={frameSrc} />
    </main>
  );
}
