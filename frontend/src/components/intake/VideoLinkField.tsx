"use client";
// The video link input: typed, pasted or dropped; its icon follows the text.
import { type DragEvent, useState } from "react";
import { Icon } from "@/components/frame/Icon";
import { linkSourceIcon } from "@/components/frame/jobs";
import { droppedLink } from "./sources";

export function VideoLinkField({ link, onChange }: { link: string; onChange: (link: string) => void }) {
  const [focused, setFocused] = useState(false);

  const drop = (event: DragEvent) => {
    const dropped = droppedLink(event.dataTransfer.getData("text/uri-list"), event.dataTransfer.getData("text/plain"));
    if (dropped === null) return;
    event.preventDefault();
    onChange(dropped);
  };

  return (
    <div
      data-testid="link-field"
      onDragOver={(event) => event.preventDefault()}
      onDrop={drop}
      style={{
        display: "flex",
        alignItems: "center",
        gap: 10,
        padding: "0 12px",
        borderRadius: 10,
        background: "var(--surface)",
        border: `1px solid ${focused ? "var(--accent)" : "var(--border-strong)"}`,
        boxShadow: focused ? "0 0 0 3px var(--accent-glow)" : "0 1px 2px #0000000a",
      }}
    >
      {link === "" ? (
        <Icon name="link" size={16} color="var(--text-sub)" />
      ) : (
        <Icon name={linkSourceIcon(link)} size={20} />
      )}
      <input
        type="text"
        aria-label="Video link"
        value={link}
        placeholder="Paste or drop a video link: https://www.youtube.com/watch?v=…"
        onChange={(event) => onChange(event.target.value)}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        style={{
          flex: 1,
          minWidth: 0,
          border: "none",
          outline: "none",
          boxShadow: "none",
          background: "transparent",
          padding: "13px 0",
          fontSize: 14,
          color: "var(--text)",
        }}
      />
      {link !== "" && (
        <button
          type="button"
          aria-label="Clear"
          onClick={() => onChange("")}
          style={{ display: "flex", border: "none", background: "none", padding: 4, cursor: "pointer", color: "var(--text-sub)" }}
        >
          <Icon name="close" size={14} />
        </button>
      )}
    </div>
  );
}
