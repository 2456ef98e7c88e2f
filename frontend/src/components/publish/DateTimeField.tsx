"use client";
// A date-and-time field for a planned post: the text field takes the time
// as typed ("YYYY-MM-DD HH:MM"), and its calendar (the button beside it, or
// Alt+Down) picks a day with the pointer while the keyboard stays in the
// text field, so digits typed with the calendar open reach the field. A
// browser's own picker would take those keys for itself.
import { useEffect, useRef, useState } from "react";
import { Icon } from "@/components/frame";
import { monthDays, shownPlanned, typedPlanned, withDay } from "./schedule";

export interface DateTimeFieldProps {
  /** "YYYY-MM-DDTHH:MM", or "" while the typed text is no time. */
  value: string;
  onChange: (value: string) => void;
  label: string;
  disabled?: boolean;
  inputClassName?: string;
}

// The month the calendar opens on: the planned one, else this one.
function monthOf(value: string): { year: number; month: number } {
  const match = /^(\d{4})-(\d{2})/.exec(value);
  if (match) return { year: Number(match[1]), month: Number(match[2]) - 1 };
  const now = new Date();
  return { year: now.getFullYear(), month: now.getMonth() };
}

// The pointer picks in the calendar; the focus stays in the text field.
const keepFocus = (event: { preventDefault: () => void }) => event.preventDefault();

function Calendar({ value, onPick }: { value: string; onPick: (year: number, month: number, day: number) => void }) {
  const [shown, setShown] = useState(() => monthOf(value));
  // Typing another month moves the calendar to it; half a time leaves it.
  useEffect(() => {
    if (value !== "") setShown(monthOf(value));
  }, [value]);
  const title = new Date(shown.year, shown.month, 1).toLocaleString(undefined, { month: "long", year: "numeric" });
  const step = (by: number) =>
    setShown(({ year, month }) => {
      const first = new Date(year, month + by, 1);
      return { year: first.getFullYear(), month: first.getMonth() };
    });
  const chosen = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  const weekdays = Array.from({ length: 7 }, (_, i) =>
    new Date(2024, 0, 1 + i).toLocaleString(undefined, { weekday: "narrow" }),
  );
  const arrow = "border-none bg-transparent cursor-pointer py-0.5 px-2 text-[14px]";
  return (
    <div
      role="group"
      aria-label="Calendar"
      data-calendar
      onMouseDown={keepFocus}
      className="absolute left-0 top-full z-10 mt-1 rounded-lg p-2 text-[12px] bg-white border border-border-strong shadow-[0_6px_20px_#00000022] w-58"
    >
      <div className="mb-1 flex items-center justify-between">
        <button type="button" tabIndex={-1} aria-label="Previous month" className={arrow} onClick={() => step(-1)}>
          ‹
        </button>
        <span data-calendar-month className="font-semibold">
          {title}
        </span>
        <button type="button" tabIndex={-1} aria-label="Next month" className={arrow} onClick={() => step(1)}>
          ›
        </button>
      </div>
      <div className="grid grid-cols-[repeat(7,1fr)] gap-0.5 text-center">
        {weekdays.map((day, i) => (
          <span key={i} className="text-text-sub">
            {day}
          </span>
        ))}
        {monthDays(shown.year, shown.month).map((day, i) => {
          if (day === null) return <span key={`blank-${i}`} />;
          const selected =
            chosen !== null &&
            Number(chosen[1]) === shown.year &&
            Number(chosen[2]) - 1 === shown.month &&
            Number(chosen[3]) === day;
          return (
            <button
              key={day}
              type="button"
              tabIndex={-1}
              aria-pressed={selected}
              aria-label={new Date(shown.year, shown.month, day).toLocaleDateString(undefined, {
                day: "numeric",
                month: "long",
                year: "numeric",
              })}
              onClick={() => onPick(shown.year, shown.month, day)}
              className={`rounded-md py-1 border-none cursor-pointer ${selected ? "bg-accent text-white" : "bg-transparent text-text"}`}
            >
              {day}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function DateTimeField({ value, onChange, label, disabled, inputClassName }: DateTimeFieldProps) {
  const [text, setText] = useState(() => shownPlanned(value));
  const [open, setOpen] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);

  // A value set from outside (the panel's start) shows as text; the text
  // the user types stays as typed while it names the same time.
  const [shownFor, setShownFor] = useState(value);
  if (shownFor !== value) {
    setShownFor(value);
    if (value !== "" && typedPlanned(text) !== value) setText(shownPlanned(value));
  }

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  const type = (typed: string) => {
    setText(typed);
    onChange(typedPlanned(typed));
  };

  return (
    <div ref={box} className="relative inline-flex items-center gap-1">
      <input
        ref={input}
        type="text"
        inputMode="numeric"
        aria-label={label}
        placeholder="YYYY-MM-DD HH:MM"
        value={text}
        disabled={disabled}
        className={`w-[10.5em] ${inputClassName ?? ""}`}
        onChange={(event) => type(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && open) {
            event.preventDefault();
            setOpen(false);
          } else if (event.key === "ArrowDown" && event.altKey) {
            event.preventDefault();
            setOpen(true);
          }
        }}
      />
      <button
        type="button"
        aria-label="Open the calendar"
        aria-expanded={open}
        disabled={disabled}
        onMouseDown={keepFocus}
        onClick={() => {
          setOpen(!open);
          input.current?.focus();
        }}
        className="border-none bg-transparent p-0.5 cursor-pointer flex"
      >
        <Icon name="calendar" size={16} color="var(--text-sub)" />
      </button>
      {open && !disabled && (
        <Calendar
          value={value}
          onPick={(year, month, day) => {
            const picked = withDay(value, year, month, day);
            setText(shownPlanned(picked));
            onChange(picked);
            setOpen(false);
          }}
        />
      )}
    </div>
  );
}
