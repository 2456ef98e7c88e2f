"use client";
// Offers a video link the user copied elsewhere. The clipboard is read when
// the banner first shows and whenever the window comes back.
import { useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "@/components/frame/Icon";
import { monoText } from "@/components/frame/style";
import { commands } from "@/lib/bindings";
import { isInShell } from "@/lib/bridge";

export function ClipboardLinkBanner({ link, onUse }: { link: string; onUse: (link: string) => void }) {
  const [offered, setOffered] = useState<string | null>(null);
  // Links taken or dismissed while this banner exists are not offered again.
  const done = useRef(new Set<string>());
  const current = useRef(link);
  current.current = link;

  const check = useCallback(async () => {
    if (!isInShell()) return;
    try {
      const result = await commands.readClipboardVideoLink();
      if (result.status === "error") return;
      const copied = result.data;
      const fresh = copied !== null && copied !== current.current.trim() && !done.current.has(copied);
      setOffered(fresh ? copied : null);
    } catch {
      // The clipboard is a convenience; a failing read offers nothing.
    }
  }, []);

  useEffect(() => {
    void check();
    const visible = () => {
      if (document.visibilityState === "visible") void check();
    };
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", visible);
    return () => {
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", visible);
    };
  }, [check]);

  if (offered === null || offered === link.trim()) return null;
  const close = (use: boolean) => {
    done.current.add(offered);
    setOffered(null);
    if (use) onUse(offered);
  };
  return (
    <div
      data-testid="clipboard-banner"
      style={{
        display: "flex",
        alignItems: "center",
        gap: 10,
        padding: "10px 12px",
        borderRadius: 10,
        background: "var(--accent-dim)",
        border: "1px solid var(--accent-glow)",
        color: "var(--accent)",
      }}
    >
      <Icon name="link" size={16} color="var(--accent)" />
      <div style={{ flex: 1, minWidth: 0 }}>
        <div style={{ fontSize: 13, fontWeight: 600 }}>You copied a video link</div>
        <div
          style={{
            ...monoText,
            fontSize: 11,
            color: "var(--text-muted)",
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {offered}
        </div>
      </div>
      <button
        type="button"
        onClick={() => close(true)}
        style={{
          fontSize: 12,
          fontWeight: 600,
          padding: "6px 10px",
          borderRadius: 6,
          border: "none",
          background: "var(--accent)",
          color: "#fff",
          cursor: "pointer",
        }}
      >
        Use this link
      </button>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={() => close(false)}
        style={{ display: "flex", border: "none", background: "none", padding: 4, cursor: "pointer", color: "var(--accent)" }}
      >
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}
