// What the browser probes share: mounting a component under the real
// Providers in a root of its own, beside the page's.
import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { Providers } from "../providers";

export function mountInProviders(children: ReactNode): void {
  const root = document.createElement("div");
  document.body.append(root);
  createRoot(root).render(<Providers>{children}</Providers>);
}
