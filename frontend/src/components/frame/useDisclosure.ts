// The disclosure pattern for a button that opens an area under it: the
// button says whether the area is open and which it is; opening moves the
// focus into the area (its first control, or the area itself while it has
// none, or always the area for one whose controls arrive later); Escape in the area or on the button closes it; and a close that
// took the focus with it (Escape, Cancel, Save) gives it back to the button.
import { type KeyboardEvent, useEffect, useId, useRef } from "react";

const focusable =
  "input:not([disabled]), textarea:not([disabled]), select:not([disabled]), button:not([disabled]), [href], [tabindex]:not([tabindex='-1'])";

export function useDisclosure<Area extends HTMLElement = HTMLDivElement>(
  open: boolean,
  close: () => void,
  { focus = "first" }: { focus?: "first" | "area" } = {},
) {
  const id = `qy-area-${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  const button = useRef<HTMLButtonElement>(null);
  const area = useRef<Area>(null);
  const wasOpen = useRef(open);

  useEffect(() => {
    if (open && !wasOpen.current) {
      const first = focus === "first" ? area.current?.querySelector<HTMLElement>(focusable) : null;
      (first ?? area.current)?.focus();
    }
    const lost = document.activeElement === null || document.activeElement === document.body;
    if (!open && wasOpen.current && lost) button.current?.focus();
    wasOpen.current = open;
  }, [open, focus]);

  const onEscape = (event: KeyboardEvent) => {
    // A control inside that used the key itself (an open list) keeps it.
    if (event.key !== "Escape" || event.defaultPrevented || !open) return;
    event.preventDefault();
    close();
    button.current?.focus();
  };

  return {
    button: { ref: button, "aria-expanded": open, "aria-controls": id, onKeyDown: onEscape },
    area: { ref: area, id, tabIndex: -1, onKeyDown: onEscape },
  };
}
