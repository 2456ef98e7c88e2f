"use client";
// The one dropdown of the front end: a combobox button showing the chosen
// entry, and while open a list placed in the document body so that no
// scrolling container clips it. It never changes `value` itself.
import { type KeyboardEvent, useCallback, useEffect, useId, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Icon } from "@/components/frame/Icon";
import { type ListPlacement, placeList } from "./placement";
import { typeAheadIndex } from "./typeahead";

// Letters typed within this long of each other make one prefix.
const typeAheadPauseMs = 500;

export interface SelectOption {
  value: string | number;
  label: string;
  hint?: string;
  badge?: string;
}

export interface SelectProps {
  value: string | number | null | undefined;
  onChange: (value: string | number) => void;
  options: readonly SelectOption[];
  id?: string;
  ariaLabel?: string;
  placeholder?: string;
  disabled?: boolean;
  size?: "md" | "sm";
  /** Classes for the button's place in its row (a width, no shrinking). */
  className?: string;
}

const sizes = {
  md: "py-2.5 px-3.5 text-[14px]",
  sm: "py-1.5 px-2.5 text-[12px]",
};

const placeFor = (button: HTMLElement) =>
  placeList(button.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight });

// Keeps the active entry inside the list's visible part, 6 px from the edge it passed.
function keepInView(list: HTMLElement, entry: HTMLElement) {
  const top = entry.offsetTop;
  const bottom = top + entry.offsetHeight;
  if (top < list.scrollTop) list.scrollTop = top - 6;
  else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight + 6;
}

// The open list goes into the landmark that holds its button, so a reader
// that lists landmarks finds it with the page; fixed, it is clipped by no
// scrolling container there either.
const landmarkOf = (button: HTMLElement | null): HTMLElement =>
  button?.closest<HTMLElement>("main, aside, nav, [role=dialog]") ?? document.body;

export function Select(props: SelectProps) {
  const { value, onChange, options, disabled = false, size = "md" } = props;
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const [placement, setPlacement] = useState<ListPlacement | null>(null);
  const listId = `qy-select-${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  const buttonRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const selected = options.findIndex((option) => option.value === value);

  const close = useCallback((returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) buttonRef.current?.focus();
  }, []);

  const openList = (at = selected >= 0 ? selected : 0) => {
    if (disabled || !buttonRef.current) return;
    setPlacement(placeFor(buttonRef.current));
    setActive(at);
    setOpen(true);
  };

  // A printable key moves to the entry its prefix names, opening the list;
  // a space goes to the prefix only while one is being typed.
  const typed = useRef({ text: "", at: -Infinity });
  const typeAhead = (event: KeyboardEvent): boolean => {
    const key = event.key;
    if (key.length !== 1 || event.ctrlKey || event.metaKey || event.altKey) return false;
    const fresh = event.timeStamp - typed.current.at > typeAheadPauseMs;
    if (key === " " && (fresh || typed.current.text === "")) return false;
    event.preventDefault();
    const text = (fresh ? "" : typed.current.text) + key;
    typed.current = { text, at: event.timeStamp };
    const labels = options.map((option) => option.label);
    const match = typeAheadIndex(labels, text, open ? active : selected);
    if (match < 0) return true;
    if (open) setActive(match);
    else openList(match);
    return true;
  };

  const choose = (index: number) => {
    const option = options[index];
    if (option) onChange(option.value);
    close(true);
  };

  useEffect(() => {
    if (open) listRef.current?.focus({ preventScroll: true });
  }, [open]);

  useEffect(() => {
    const list = listRef.current;
    const entry = list?.children[active];
    if (open && list && entry instanceof HTMLElement) keepInView(list, entry);
  }, [open, active]);

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (listRef.current?.contains(target) || buttonRef.current?.contains(target));
    const onPress = (event: MouseEvent) => {
      if (!inside(event.target)) close(false);
    };
    const onResize = () => buttonRef.current && setPlacement(placeFor(buttonRef.current));
    const onScroll = (event: Event) => {
      const button = buttonRef.current;
      if (!button || (event.target instanceof Node && listRef.current?.contains(event.target))) return;
      const rect = button.getBoundingClientRect();
      if (rect.bottom < 0 || rect.top > window.innerHeight) close(false);
      else setPlacement(placeFor(button));
    };
    document.addEventListener("mousedown", onPress, true);
    window.addEventListener("resize", onResize);
    document.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("resize", onResize);
      document.removeEventListener("scroll", onScroll, true);
    };
  }, [open, close]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (disabled || typeAhead(event)) return;
    // Any other key ends the prefix being typed.
    typed.current = { text: "", at: -Infinity };
    const key = event.key;
    if (!open) {
      if (key === "Enter" || key === " " || key === "ArrowDown" || key === "ArrowUp") {
        event.preventDefault();
        openList();
      }
      return;
    }
    const last = options.length - 1;
    const moves: Record<string, () => void> = {
      Escape: () => close(true),
      ArrowDown: () => setActive((i) => Math.min(i + 1, last)),
      ArrowUp: () => setActive((i) => Math.max(i - 1, 0)),
      Home: () => setActive(0),
      End: () => setActive(last),
      Enter: () => choose(active),
      " ": () => choose(active),
    };
    if (key === "Tab") return close(false);
    const move = moves[key];
    if (!move) return;
    event.preventDefault();
    move();
  };

  const shown = options[selected];
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        id={props.id}
        role="combobox"
        aria-label={props.ariaLabel}
        aria-expanded={open}
        aria-controls={listId}
        aria-haspopup="listbox"
        disabled={disabled}
        data-open={open ? "true" : "false"}
        className={`qy-select ${sizes[size]} ${props.className ?? ""}`}
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onKeyDown}
      >
        <span className={`flex-1 min-w-0 truncate ${shown ? "" : "text-text-muted"}`}>
          {shown ? shown.label : (props.placeholder ?? "Choose…")}
        </span>
        <svg
          width={14}
          height={14}
          viewBox="0 0 24 24"
          aria-hidden="true"
          fill="none"
          stroke="currentColor"
          strokeWidth={2}
          strokeLinecap="round"
          strokeLinejoin="round"
          className={`shrink-0 opacity-55 transition-transform duration-150 ease-[ease] ${open ? "rotate-180" : ""}`}
        >
          <path d="M6 9l6 6 6-6" />
        </svg>
      </button>
      {open &&
        placement &&
        createPortal(
          <div
            ref={listRef}
            id={listId}
            role="listbox"
            tabIndex={-1}
            aria-label={props.ariaLabel}
            aria-activedescendant={active >= 0 ? `${listId}-${active}` : undefined}
            className="qy-menu fixed"
            style={{
              left: placement.left,
              ...(placement.up ? { bottom: placement.offset } : { top: placement.offset }),
              minWidth: placement.width,
              maxWidth: placement.maxWidth,
              maxHeight: placement.maxHeight,
            }}
            onKeyDown={onKeyDown}
          >
            {options.map((option, index) => (
              <div
                key={`${typeof option.value}:${option.value}`}
                id={`${listId}-${index}`}
                role="option"
                aria-selected={index === selected}
                data-active={index === active ? "true" : "false"}
                data-selected={index === selected ? "true" : "false"}
                className="qy-option"
                onMouseEnter={() => setActive(index)}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => choose(index)}
              >
                <div className="flex-1 min-w-0">
                  <div className="flex items-center gap-2 whitespace-nowrap">
                    <span className="overflow-hidden text-ellipsis">{option.label}</span>
                    {option.badge && <span className="qy-badge">{option.badge}</span>}
                  </div>
                  {option.hint && <div className="qy-hint">{option.hint}</div>}
                </div>
                {index === selected && <Icon name="check" size={14} />}
              </div>
            ))}
          </div>,
          landmarkOf(buttonRef.current),
        )}
    </>
  );
}
