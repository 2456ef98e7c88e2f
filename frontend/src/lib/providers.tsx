"use client";
// The root of every route: one query client per mount, and the job events
// wired into it while mounted inside the application window.
import { QueryClientProvider } from "@tanstack/react-query";
import { type ReactNode, useEffect, useState } from "react";
import { isInShell } from "./bridge";
import { makeQueryClient } from "./client";
import { wireJobEvents } from "./wiring";

export function Providers({ children }: { children: ReactNode }) {
  const [client] = useState(makeQueryClient);
  useEffect(() => (isInShell() ? wireJobEvents(client) : undefined), [client]);
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}
