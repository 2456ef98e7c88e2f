"use client";
// The own video's file: chosen in the program's dialog or dropped on the
// window, and where to download one's own video first.
import { useEffect, useRef, useState } from "react";
import { Icon } from "@/components/frame/Icon";
import { commands } from "@/lib/bindings";
import { CommandError } from "@/lib/result";
import { isInShell, onDragDrop, type UnlistenFn } from "@/lib/bridge";
import { fileName, firstVideoPath, ownVideoSites } from "./sources";

const notAVideo = "That is not a video file. Choose an .mp4, .mov, .mkv or .webm file.";

// Listens to the window's drag events while mounted. A listener whose
// registration completes after unmount is removed at once.
function useWindowDrop(handlers: { over: () => void; leave: () => void; drop: (paths: string[]) => void }) {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    if (!isInShell()) return;
    let gone = false;
    let unlisten: UnlistenFn | null = null;
    onDragDrop((event) => {
      if (event.type === "over") latest.current.over();
      else if (event.type === "leave") latest.current.leave();
      else latest.current.drop(event.paths);
    }).then(
      (remove) => {
        if (gone) remove();
        else unlisten = remove;
      },
      () => {},
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
}

export function VideoFileImport({ file, onChange }: { file: string | null; onChange: (file: string | null) => void }) {
  const [error, setError] = useState<string | null>(null);
  const [dragOver, setDragOver] = useState(false);

  useWindowDrop({
    over: () => setDragOver(true),
    leave: () => setDragOver(false),
    drop: (paths) => {
      setDragOver(false);
      const video = firstVideoPath(paths);
      if (video === null) return setError(notAVideo);
      setError(null);
      onChange(video);
    },
  });

  const choose = async () => {
    setError(null);
    try {
      const result = await commands.pickVideoFile();
      if (result.status === "error") setError(new CommandError(result.error).message);
      else if (result.data !== null) onChange(result.data);
    } catch {
      setError("Choosing a file only works in the Quillory app.");
    }
  };

  const marked = dragOver || file !== null;
  return (
    <div>
      <div style={{ position: "relative" }}>
        <button
          type="button"
          onClick={choose}
          data-testid="import-file"
          style={{
            width: "100%",
            display: "flex",
            alignItems: "center",
            gap: 12,
            textAlign: "left",
            padding: file === null ? "16px 18px" : "16px 44px 16px 18px",
            borderRadius: 10,
            cursor: "pointer",
            color: "var(--text)",
            border: `1.5px dashed ${marked ? "var(--accent)" : "var(--border-strong)"}`,
            background: dragOver ? "var(--accent-dim)" : "var(--surface)",
          }}
        >
          <Icon name="link" size={20} color="var(--accent)" />
          <span style={{ flex: 1, minWidth: 0 }}>
            <span
              style={{
                display: "block",
                fontSize: 14,
                fontWeight: 600,
                whiteSpace: "nowrap",
                overflow: "hidden",
                textOverflow: "ellipsis",
              }}
            >
              {file === null ? "Import your video file" : fileName(file)}
            </span>
            <span style={{ display: "block", fontSize: 12, color: "var(--text-muted)", marginTop: 2 }}>
              {file === null
                ? "Click to choose it, or drop the file on this window (.mp4, .mov, .mkv, .webm)"
                : "Click to choose another file"}
            </span>
          </span>
        </button>
        {file !== null && (
          <button
            type="button"
            aria-label="Remove the file"
            onClick={() => onChange(null)}
            style={{
              position: "absolute",
              right: 12,
              top: "50%",
              transform: "translateY(-50%)",
              display: "flex",
              padding: 4,
              borderRadius: 6,
              border: "none",
              background: "none",
              cursor: "pointer",
              color: "var(--text-sub)",
            }}
          >
            <Icon name="close" size={14} />
          </button>
        )}
      </div>
      {error !== null && (
        <div role="alert" style={{ color: "var(--danger)", fontSize: 13, marginTop: 8 }}>
          {error}
        </div>
      )}
      <div
        style={{
          marginTop: 12,
          padding: 14,
          borderRadius: 10,
          background: "var(--surface-2)",
          border: "1px solid var(--border)",
          fontSize: 12,
          color: "var(--text-muted)",
        }}
      >
        <div style={{ fontWeight: 600, color: "var(--text)", fontSize: 13 }}>Where do I download my own video?</div>
        <div style={{ marginTop: 4 }}>Open the page of the platform your video is on, download it, then import the file above.</div>
        {ownVideoSites.map(({ site, name, steps }) => (
          <div key={site} style={{ display: "flex", gap: 10, alignItems: "baseline", marginTop: 8 }}>
            <button
              type="button"
              onClick={() => commands.openOwnVideoPage(site).catch(() => {})}
              style={{
                flexShrink: 0,
                fontSize: 12,
                padding: "3px 8px",
                borderRadius: 6,
                cursor: "pointer",
                border: "1px solid var(--border-strong)",
                background: "var(--surface)",
                color: "var(--text)",
              }}
            >
              {`${name} ↗`}
            </button>
            <span>{steps}</span>
          </div>
        ))}
        <div style={{ marginTop: 8 }}>Another platform? Look for Download in the video's menu in your own account.</div>
      </div>
    </div>
  );
}
