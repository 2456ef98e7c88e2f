// The article, read-only: the document's top-level blocks in order. Links
// come from a model, so only safe targets are used; following one leaves
// through the shell's rule for outside addresses.
import type { ReactNode } from "react";
import { Icon } from "../frame/Icon";
import { languageMarks } from "./direction";
import { monoText } from "../frame/style";
import { childrenOf, type DocNode, frameTime, headingLevel, numberAttr, safeHref, textAttr } from "./document";

export type FrameSrc = (src: string) => string;

function Inline({ nodes }: { nodes: DocNode[] }) {
  return (
    <>
      {nodes.map((node, i) => (
        <InlineNode key={i} node={node} />
      ))}
    </>
  );
}

// The first mark is the innermost.
function InlineNode({ node }: { node: DocNode }) {
  if (node.type !== "text") return <Inline nodes={childrenOf(node)} />;
  let out: ReactNode = typeof node.text === "string" ? node.text : "";
  for (const mark of Array.isArray(node.marks) ? node.marks : []) {
    if (mark?.type === "bold") out = <strong className="font-semibold text-text">{out}</strong>;
    else if (mark?.type === "italic") out = <em>{out}</em>;
    else if (mark?.type === "code") out = <code className={`text-[0.9em] ${monoText}`}>{out}</code>;
    else if (mark?.type === "link")
      out = (
        <a href={safeHref(mark.attrs?.href)} rel="noopener noreferrer" className="text-accent">
          {out}
        </a>
      );
  }
  return <>{out}</>;
}

function Heading({ node }: { node: DocNode }) {
  const content = <Inline nodes={childrenOf(node)} />;
  switch (headingLevel(node)) {
    case 1:
      return <h1 className="text-[24px] font-semibold leading-tight text-text">{content}</h1>;
    case 3:
      return <h3 className="text-[16px] font-semibold text-text">{content}</h3>;
    case 4:
      return <h4 className="text-[14px] font-semibold text-text">{content}</h4>;
    default:
      return <h2 className="mt-8 text-[20px] font-semibold text-text">{content}</h2>;
  }
}

function List({ node, frameSrc }: { node: DocNode; frameSrc: FrameSrc }) {
  const items = childrenOf(node).map((item, i) => (
    <li key={i}>
      {childrenOf(item).map((child, j) =>
        child.type === "paragraph" ? (
          <Inline key={j} nodes={childrenOf(child)} />
        ) : (
          <Block key={j} node={child} frameSrc={frameSrc} />
        ),
      )}
    </li>
  ));
  const className = "flex flex-col gap-1 pl-5 text-[14px] text-text-muted";
  return node.type === "orderedList" ? (
    <ol className={`list-decimal ${className}`}>{items}</ol>
  ) : (
    <ul className={`list-disc ${className}`}>{items}</ul>
  );
}

export function Figure({ node, frameSrc }: { node: DocNode; frameSrc: FrameSrc }) {
  return (
    <figure className="overflow-hidden rounded-xl border border-border">
      {/* eslint-disable-next-line @next/next/no-img-element -- a local file through the asset address */}
      <img src={frameSrc(textAttr(node, "src")) || undefined} alt={textAttr(node, "alt")} className="block w-full" />
      <figcaption className="flex items-center justify-between gap-3 px-3 py-2 text-[12px] bg-surface-2 text-text-muted">
        <span>{textAttr(node, "caption")}</span>
        <span data-frame-time className={`flex items-center gap-1 text-text-sub ${monoText}`}>
          <Icon name="timer" size={12} />
          {frameTime(numberAttr(node, "timestampMs", 0))}
        </span>
      </figcaption>
    </figure>
  );
}

function Block({ node, frameSrc }: { node: DocNode; frameSrc: FrameSrc }) {
  switch (node.type) {
    case "heading":
      return <Heading node={node} />;
    case "paragraph":
      return (
        <p className="text-[15px] leading-7 text-text-muted">
          <Inline nodes={childrenOf(node)} />
        </p>
      );
    case "bulletList":
    case "orderedList":
      return <List node={node} frameSrc={frameSrc} />;
    case "blockquote":
      return (
        <blockquote className="flex flex-col gap-3 border-l-4 pl-4 italic border-accent">
          <Blocks nodes={childrenOf(node)} frameSrc={frameSrc} />
        </blockquote>
      );
    case "videoFrame":
      return <Figure node={node} frameSrc={frameSrc} />;
    default:
      return null;
  }
}

function Blocks({ nodes, frameSrc }: { nodes: DocNode[]; frameSrc: FrameSrc }) {
  return (
    <>
      {nodes.map((node, i) => (
        <Block key={i} node={node} frameSrc={frameSrc} />
      ))}
    </>
  );
}

export function ArticleView({ doc, frameSrc, language }: { doc: DocNode; frameSrc: FrameSrc; language: string }) {
  return (
    <article className="flex max-w-[42rem] flex-col gap-5" data-article {...languageMarks(language)}>
      <Blocks nodes={childrenOf(doc)} frameSrc={frameSrc} />
    </article>
  );
}
