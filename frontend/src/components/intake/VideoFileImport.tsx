"use client";
// The own video's file: chosen in the program's dialog or dropped on the
// window, and where to download one's own video first.
import { useEffect, useRef, useState } from "react";
import { Card } from "@/components/frame/Card";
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
      <div className="relative">
        <button
          type="button"
          onClick={choose}
          data-testid="import-file"
          className={`w-full flex items-center gap-3 text-left rounded-[10px] cursor-pointer text-text ${file === null ? "py-4 px-4.5" : "py-4 pr-11 pl-4.5"} border-[1.5px] border-dashed ${dragOver ? "bg-accent-dim" : "bg-surface"} ${marked ? "border-accent" : "border-border-strong"}`}
        >
          <Icon name="link" size={20} color="var(--accent)" />
          <span className="flex-1 min-w-0">
            <span className="block text-[14px] font-semibold truncate">
              {file === null ? "Import your video file" : fileName(file)}
            </span>
            <span className="block text-[12px] text-text-muted mt-0.5">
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
            className="absolute right-3 top-1/2 -translate-y-1/2 flex p-1 rounded-md border-none bg-transparent cursor-pointer text-text-sub"
          >
            <Icon name="close" size={14} />
          </button>
        )}
      </div>
      {error !== null && (
        <div role="alert" className="text-danger text-[13px] mt-2">
          {error}
        </div>
      )}
      <Card size="sm" fill="grey" line="faint" className="mt-3 text-[12px] text-text-muted">
        <div className="font-semibold text-text text-[13px]">Where do I download my own video?</div>
        <div className="mt-1">
          Open the page of the platform your video is on, download it, then import the file above.
        </div>
        {ownVideoSites.map(({ site, name, steps }) => (
          <div key={site} className="flex gap-2.5 items-baseline mt-2">
            <button
              type="button"
              onClick={() => commands.openOwnVideoPage(site).catch(() => {})}
              className="shrink-0 text-[12px] py-[3px] px-2 rounded-md cursor-pointer border border-border-strong bg-surface text-text"
            >
              {`${name} ↗`}
            </button>
            <span>{steps}</span>
          </div>
        ))}
        <div className="mt-2">Another platform? Look for Download in the video's menu in your own account.</div>
      </Card>
    </div>
  );
}
