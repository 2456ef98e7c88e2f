"use client";
// The editor's right column: the SEO box and the extracted frames.
import { monoText } from "@/components/frame";
import type { Seo } from "@/lib/bindings";
import type { FrameSrc } from "./ArticleView";
import { languageMarks } from "./direction";
import { type DocNode, frameTime, numberAttr, textAttr } from "./document";

const caption = "font-mono text-text-sub uppercase tracking-[0.08em]";

/**
 * Shown only with a meta title or description; lengths are UTF-16 units, as the limits count them.
 * The texts are in the article's language and take its direction; the counts and the slug stay
 * left to right.
 */
function SeoBox({ seo, language }: { seo: Seo | null | undefined; language: string }) {
  if (!seo || (!seo.meta_title && !seo.meta_description)) return null;
  const count = "font-mono text-text-sub";
  const marks = languageMarks(language);
  return (
    <section data-seo className="flex flex-col gap-2 rounded-xl p-3 text-[12px] bg-surface-2 border border-border">
      <span className={`text-[11px] ${caption}`}>SEO</span>
      <div>
        <p data-seo-title className="font-medium text-text" {...marks}>
          {seo.meta_title}
        </p>
        <p className={count}>{seo.meta_title.length}/60</p>
      </div>
      <div>
        <p data-seo-description className="text-text-muted" {...marks}>
          {seo.meta_description}
        </p>
        <p className={count}>{seo.meta_description.length}/155</p>
      </div>
      <p className={`text-text-muted break-all ${monoText}`}>/{seo.slug}</p>
      <div data-seo-keywords className="flex flex-wrap gap-1" {...marks}>
        {seo.keywords.map((keyword, i) => (
          <span key={i} className="rounded px-1.5 py-0.5 text-[11px] bg-surface-3 text-text-muted">
            {keyword}
          </span>
        ))}
      </div>
    </section>
  );
}

interface SideProps {
  seo: Seo | null | undefined;
  language: string; // the article's
  frames: DocNode[];
  frameSrc: FrameSrc;
}

export function SideColumn({ seo, language, frames, frameSrc }: SideProps) {
  return (
    <aside aria-label="SEO and frames" className="flex w-[224px] shrink-0 flex-col gap-4 overflow-y-auto border-l p-4 bg-surface border-border">
      <SeoBox seo={seo} language={language} />
      <span className={`text-[11px] ${caption}`}>Extracted Frames</span>
      <ul className="flex flex-col gap-3" data-frame-list>
        {frames.map((frame, i) => (
          <li key={i} className="overflow-hidden rounded-lg border border-border">
            {/* eslint-disable-next-line @next/next/no-img-element -- a local file through the asset address */}
            <img
              src={frameSrc(textAttr(frame, "src")) || undefined}
              alt={textAttr(frame, "alt")}
              className="block h-24 w-full object-cover"
            />
            <p className={`px-2 py-1 text-[11px] text-text-sub ${monoText}`}>
              {frameTime(numberAttr(frame, "timestampMs", 0))}
            </p>
          </li>
        ))}
      </ul>
    </aside>
  );
}
