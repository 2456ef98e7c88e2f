"use client";
// The video link input: typed, pasted or dropped; its icon follows the
// text; Enter in it submits the form.
import { type DragEvent, useState } from "react";
import { Icon } from "@/components/frame/Icon";
import { linkSourceIcon } from "@/components/frame/jobs";
import { droppedLink } from "./sources";

export function VideoLinkField({
  link,
  onChange,
  onEnter,
}: {
  link: string;
  onChange: (link: string) => void;
  onEnter: () => void;
}) {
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
      className={`flex items-center gap-2.5 px-3 rounded-[10px] bg-surface border ${focused ? "border-accent shadow-[0_0_0_3px_var(--accent-glow)]" : "border-border-strong shadow-[0_1px_2px_#0000000a]"}`}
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
        onKeyDown={(event) => {
          if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
          event.preventDefault();
          onEnter();
        }}
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        className="flex-1 min-w-0 border-none outline-none shadow-none bg-transparent py-[13px] text-[14px] text-text"
      />
      {link !== "" && (
        <button
          type="button"
          aria-label="Clear"
          onClick={() => onChange("")}
          className="flex border-none bg-transparent p-1 cursor-pointer text-text-sub"
        >
          <Icon name="close" size={14} />
        </button>
      )}
    </div>
  );
}
