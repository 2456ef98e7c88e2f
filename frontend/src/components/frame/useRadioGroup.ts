// The radio-group pattern for a set of cards where one is chosen: one Tab
// stop (the chosen card, or the first while none is), the arrow keys move
// the choice with the focus and wrap at the ends, Space and Enter choose
// the focused card.
import { type KeyboardEvent, useRef } from "react";

const steps: Record<string, number> = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

/** What `radio` gives one card: spread it on the card's button. */
export interface RadioProps {
  role: "radio";
  "aria-checked": boolean;
  tabIndex: number;
  onClick: () => void;
}

export function useRadioGroup<T>(values: readonly T[], chosen: T | null | undefined, choose: (value: T) => void) {
  const group = useRef<HTMLDivElement>(null);
  const chosenIndex = values.findIndex((value) => value === chosen);

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const radios = [...(group.current?.querySelectorAll<HTMLElement>("[role=radio]") ?? [])];
    const at = radios.findIndex((radio) => radio.contains(event.target as Node));
    if (at < 0) return;
    const step = steps[event.key];
    if (step === undefined) {
      // Space clicks the card as any button; Enter is taken here, once.
      if (event.key !== "Enter") return;
      event.preventDefault();
      choose(values[at]);
      return;
    }
    event.preventDefault();
    const next = (at + step + values.length) % values.length;
    radios[next]?.focus();
    choose(values[next]);
  };

  return {
    group: { ref: group, role: "radiogroup" as const, onKeyDown },
    radio: (value: T, index: number): RadioProps => ({
      role: "radio",
      "aria-checked": value === chosen,
      tabIndex: index === chosenIndex || (chosenIndex < 0 && index === 0) ? 0 : -1,
      onClick: () => choose(value),
    }),
  };
}
