"use client";
// The editor's social posts panel: a post about the article for one
// platform at a time, editable in place and copied as one text. Nothing is
// written until a platform is pressed; a failed request keeps the old text.
import { useState } from "react";
import { Announce, monoText } from "@/components/frame";
import type { SocialPlatform } from "@/lib/bindings";
import { useGenerateSocialPost } from "@/lib/mutations";
import { tryCopyText } from "../editor/copy";
import { useTimed } from "../editor/useEditorActions";
import { boxRows, counter, socialPlatforms } from "./platforms";

const button = "rounded-lg px-3 py-1.5 text-[13px] font-medium disabled:opacity-60";
const plain = "bg-surface text-text-muted border border-border-strong";
const chosenStyle = "bg-accent-dim text-accent border border-accent";

export function SocialPostsPanel({ jobId }: { jobId: string }) {
  const writing = useGenerateSocialPost();
  const [platform, setPlatform] = useState<SocialPlatform>("linkedin");
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const [copied, copiedTimed] = useTimed(false);
  const busy = writing.isPending;

  const write = (next: SocialPlatform) => {
    setPlatform(next);
    setError("");
    writing.mutate(
      { jobId, platform: next },
      {
        onSuccess: (post) => setText(post),
        onError: (failure) => setError(failure.message || "Something went wrong."),
      },
    );
  };
  const copyPost = async () => {
    if (await tryCopyText(text)) copiedTimed.set(true, 1_500);
  };
  const count = counter(platform, text);

  return (
    <div data-social-panel className="flex flex-col gap-3 rounded-xl p-4 bg-surface-2 border border-border">
      <div className="flex flex-wrap gap-2">
        {socialPlatforms.map((entry) => {
          const chosen = entry.platform === platform && (text !== "" || busy);
          return (
            <button
              key={entry.platform}
              type="button"
              data-platform={entry.platform}
              data-chosen={chosen ? "true" : "false"}
              className={`${button} ${chosen ? chosenStyle : plain}`}
              disabled={busy}
              onClick={() => write(entry.platform)}
            >
              {entry.label}
            </button>
          );
        })}
      </div>
      {busy && <p className="text-[13px] text-text-sub">Writing the post…</p>}
      {error && (
        <p data-social-error role="alert" className="text-[13px] text-danger">
          {error}
        </p>
      )}
      {text !== "" && !busy && (
        <div className="flex flex-col gap-2">
          <textarea
            aria-label="Post text"
            className="w-full resize-y rounded-lg p-3 text-[13px] bg-white border border-border-strong text-text"
            rows={boxRows(text)}
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
          <div className="flex flex-wrap items-center gap-2">
            <button
              type="button"
              className={`bg-accent text-white border border-transparent ${button}`}
              onClick={() => void copyPost()}
            >
              {copied ? "Copied" : "Copy"}
            </button>
            <Announce text={copied ? "Copied" : ""} />
            <button type="button" className={`${button} ${plain}`} onClick={() => write(platform)}>
              Write another version
            </button>
            <span data-counter className={`text-[12px] ${monoText} ${count.over ? "text-accent" : "text-text-sub"}`}>
              {count.label}
            </span>
          </div>
        </div>
      )}
    </div>
  );
}
