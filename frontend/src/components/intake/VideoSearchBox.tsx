"use client";
// For someone without a link yet: opens a video search in the browser.
import { useState } from "react";
import { Card } from "@/components/frame/Card";
import { Field } from "@/components/frame/Field";
import { Icon } from "@/components/frame/Icon";
import { useRadioGroup } from "@/components/frame/useRadioGroup";
import { commands, type SearchPlatform } from "@/lib/bindings";
import { isInShell } from "@/lib/bridge";
import { CommandError } from "@/lib/result";
import { searchPlatforms } from "./sources";

const platforms = searchPlatforms.map((entry) => entry.platform);

export function VideoSearchBox() {
  const [query, setQuery] = useState("");
  const [platform, setPlatform] = useState<SearchPlatform>("youtube");
  const [error, setError] = useState<string | null>(null);
  const ready = query.trim() !== "";
  const { group, radio } = useRadioGroup(platforms, platform, setPlatform);

  const search = async () => {
    if (!ready) return;
    setError(null);
    try {
      const result = await commands.openVideoSearch(platform, query);
      if (result.status === "error") setError(new CommandError(result.error).message);
    } catch {
      // Outside the window the button is disabled; Enter finds nothing to open.
    }
  };

  return (
    <Card size="md" fill="surface" line="faint" as="section" data-testid="video-search">
      <div className="text-[14px] font-semibold">Don't have a link yet? Find a video</div>
      <div className="flex gap-2 mt-3">
        <Field
          type="text"
          aria-label="Search for a video"
          value={query}
          placeholder="Type a topic, e.g. client management for coaches"
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void search();
          }}
          className="flex-1"
        />
        <button
          type="button"
          disabled={!ready || !isInShell()}
          onClick={search}
          className={`flex items-center gap-1.5 px-3.5 rounded-lg text-[13px] font-semibold ${ready ? "border border-accent bg-accent text-white cursor-pointer" : "border border-border-strong bg-surface-2 text-text-sub cursor-not-allowed"}`}
        >
          <Icon name="link" size={14} />
          Search
        </button>
      </div>
      <div {...group} aria-label="Where to search" className="flex flex-wrap gap-1.5 mt-2.5">
        {searchPlatforms.map((entry, index) => {
          const chosen = entry.platform === platform;
          return (
            <button
              key={entry.platform}
              type="button"
              {...radio(entry.platform, index)}
              className={`text-[12px] py-1 px-2.5 rounded-full cursor-pointer border ${chosen ? "bg-accent-dim text-accent border-accent" : "bg-surface text-text-muted border-border-strong"}`}
            >
              {entry.label}
            </button>
          );
        })}
      </div>
      <div className="text-[12px] text-text-muted mt-2.5">
        The search opens in your browser. Pick a video, copy its link, and come back: Quillory notices it and offers to
        use it.
      </div>
      {error !== null && <div className="text-[13px] text-danger mt-1.5">{error}</div>}
    </Card>
  );
}
