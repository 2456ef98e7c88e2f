"use client";
// For someone without a link yet: opens a video search in the browser.
import { useState } from "react";
import { Icon } from "@/components/frame/Icon";
import { commands, type SearchPlatform } from "@/lib/bindings";
import { isInShell } from "@/lib/bridge";
import { CommandError } from "@/lib/result";
import { searchPlatforms } from "./sources";

export function VideoSearchBox() {
  const [query, setQuery] = useState("");
  const [platform, setPlatform] = useState<SearchPlatform>("youtube");
  const [error, setError] = useState<string | null>(null);
  const ready = query.trim() !== "";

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
    <section
      data-testid="video-search"
      style={{ background: "var(--surface)", border: "1px solid var(--border)", borderRadius: 12, padding: 18 }}
    >
      <div style={{ fontSize: 14, fontWeight: 600 }}>Don't have a link yet? Find a video</div>
      <div style={{ display: "flex", gap: 8, marginTop: 12 }}>
        <input
          type="text"
          aria-label="Search for a video"
          value={query}
          placeholder="Type a topic, e.g. client management for coaches"
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void search();
          }}
          style={{
            flex: 1,
            minWidth: 0,
            padding: "10px 12px",
            borderRadius: 8,
            border: "1px solid var(--border-strong)",
            fontSize: 14,
          }}
        />
        <button
          type="button"
          disabled={!ready || !isInShell()}
          onClick={search}
          style={{
            display: "flex",
            alignItems: "center",
            gap: 6,
            padding: "0 14px",
            borderRadius: 8,
            fontSize: 13,
            fontWeight: 600,
            border: ready ? "1px solid var(--accent)" : "1px solid var(--border-strong)",
            background: ready ? "var(--accent)" : "var(--surface-2)",
            color: ready ? "#fff" : "var(--text-sub)",
            cursor: ready ? "pointer" : "not-allowed",
          }}
        >
          <Icon name="link" size={14} />
          Search
        </button>
      </div>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 10 }}>
        {searchPlatforms.map((entry) => {
          const chosen = entry.platform === platform;
          return (
            <button
              key={entry.platform}
              type="button"
              aria-pressed={chosen}
              onClick={() => setPlatform(entry.platform)}
              style={{
                fontSize: 12,
                padding: "4px 10px",
                borderRadius: 999,
                cursor: "pointer",
                border: `1px solid ${chosen ? "var(--accent)" : "var(--border-strong)"}`,
                background: chosen ? "var(--accent-dim)" : "var(--surface)",
                color: chosen ? "var(--accent)" : "var(--text-muted)",
              }}
            >
              {entry.label}
            </button>
          );
        })}
      </div>
      <div style={{ fontSize: 12, color: "var(--text-muted)", marginTop: 10 }}>
        The search opens in your browser. Pick a video, copy its link, and come back: Quillory notices it and offers to use
        it.
      </div>
      {error !== null && <div style={{ fontSize: 13, color: "var(--danger)", marginTop: 6 }}>{error}</div>}
    </section>
  );
}
