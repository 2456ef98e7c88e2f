// A framed block of a page: a section of a form, a grey panel, a notice.
// `size` sets the corners and padding, `fill` the background and `line`
// the border (none unless given); the caller adds the block's own layout
// (flex, gaps, margins, type) in `className`. `as` keeps the element the
// content needs: a section, a paragraph, a label around a checkbox.
import type { HTMLAttributes, ReactNode } from "react";

const sizes = {
  xs: "rounded-lg p-3",
  sm: "rounded-[10px] p-3.5",
  md: "rounded-xl p-4.5",
  lg: "rounded-2xl p-4",
} as const;

const fills = {
  surface: "bg-surface",
  grey: "bg-surface-2",
  accent: "bg-accent-dim",
} as const;

const lines = {
  none: "",
  faint: "border border-border",
  accent: "border border-accent",
  glow: "border border-accent-glow",
} as const;

export interface CardProps extends Omit<HTMLAttributes<HTMLElement>, "className"> {
  as?: "div" | "section" | "p" | "label";
  size: keyof typeof sizes;
  fill: keyof typeof fills;
  line?: keyof typeof lines;
  className?: string;
  children: ReactNode;
}

export function Card({ as: Element = "div", size, fill, line = "none", className = "", children, ...rest }: CardProps) {
  return (
    <Element {...rest} className={`${sizes[size]} ${fills[fill]} ${lines[line]} ${className}`}>
      {children}
    </Element>
  );
}
