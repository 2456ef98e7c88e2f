"use client";
// The focus keyword's check: translated into the article language once per
// keyword and language, the answer proposed when it differs. An answer that
// arrives after the keyword or the language changed is dropped.
import { useRef, useState } from "react";
import type { AiMode } from "@/lib/bindings";
import { commands } from "@/lib/bindings";
import { unwrap } from "@/lib/result";
import { type KeywordOutcome, keywordKey, proposalFor } from "./form";

const untranslated = "The keyword could not be translated, so it is used as you typed it.";

export interface KeywordCheck {
  proposal: string | null;
  translating: boolean;
  note: string | null;
  keepTyped: boolean;
  /** Runs the check; "stale" when the field changed while it ran. */
  check: () => Promise<KeywordOutcome | "stale">;
  /** The state as of now, also between renders. */
  latest: () => { proposal: string | null; keepTyped: boolean; translating: boolean };
  setProposal: (text: string) => void;
  keepTypedKeyword: () => void;
  /** The keyword or the language changed: what was checked no longer holds. */
  reset: (options: { note: boolean }) => void;
}

export function useKeywordCheck(current: () => { keyword: string; language: string; aiMode: AiMode }): KeywordCheck {
  const [proposal, setProposalState] = useState<string | null>(null);
  const [lastKey, setLastKeyState] = useState<string | null>(null);
  const [translating, setTranslating] = useState(false);
  const [note, setNoteState] = useState<string | null>(null);
  const [keepTyped, setKeepTypedState] = useState(false);
  // Mirrors of the state, read by the async steps without waiting for a render.
  const state = useRef({ proposal, lastKey, translating, note, keepTyped });

  const update = (patch: Partial<typeof state.current>) => {
    state.current = { ...state.current, ...patch };
    if ("proposal" in patch) setProposalState(state.current.proposal);
    if ("lastKey" in patch) setLastKeyState(state.current.lastKey);
    if ("translating" in patch) setTranslating(state.current.translating);
    if ("note" in patch) setNoteState(state.current.note);
    if ("keepTyped" in patch) setKeepTypedState(state.current.keepTyped);
  };

  const check = async (): Promise<KeywordOutcome | "stale"> => {
    const { keyword, language, aiMode } = current();
    const typed = keyword.trim();
    const key = keywordKey(typed, language);
    if (typed === "" || language === "same" || state.current.lastKey === key) {
      return state.current.note !== null ? "failed" : "settled";
    }
    const stillShown = () => {
      const now = current();
      return keywordKey(now.keyword, now.language) === key;
    };
    update({ translating: true, note: null });
    try {
      const answer = unwrap(await commands.translateKeyword(typed, language, aiMode));
      if (!stillShown()) return "stale";
      const proposed = proposalFor(typed, answer);
      update({ lastKey: key, proposal: proposed });
      return proposed === null ? "settled" : "confirm";
    } catch {
      if (!stillShown()) return "stale";
      update({ lastKey: key, proposal: null, note: untranslated });
      return "failed";
    } finally {
      update({ translating: false });
    }
  };

  return {
    proposal,
    translating,
    note,
    keepTyped,
    check,
    latest: () => state.current,
    setProposal: (text) => update({ proposal: text }),
    keepTypedKeyword: () => update({ proposal: null, keepTyped: true }),
    reset: ({ note: clearNote }) =>
      update({ proposal: null, lastKey: null, keepTyped: false, ...(clearNote ? { note: null } : {}) }),
  };
}
