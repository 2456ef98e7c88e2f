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
      className="flex items-center gap-2.5 py-2.5 px-3 rounded-[10px] bg-accent-dim border border-accent-glow text-accent"
    >
      <Icon name="link" size={16} color="var(--accent)" />
      <div className="flex-1 min-w-0">
        <div className="text-[13px] font-semibold">You copied a video link</div>
        <div className={`text-[11px] text-text-muted truncate ${monoText}`}>{offered}</div>
      </div>
      <button
        type="button"
        onClick={() => close(true)}
        className="text-[12px] font-semibold py-1.5 px-2.5 rounded-md border-none bg-accent text-white cursor-pointer"
      >
        Use this link
      </button>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={() => close(false)}
        className="flex border-none bg-transparent p-1 cursor-pointer text-accent"
      >
        <Icon name="close" size={14} />
      </button>
    </div>
  );
}
