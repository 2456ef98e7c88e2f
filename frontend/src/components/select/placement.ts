// Where the open list of a `Select` goes, from its button's rectangle in
// the window: below it, or above when below is cramped and above is roomier.

export interface ListPlacement {
  up: boolean;
  /** Distance from the window's top (downwards) or bottom (upwards). */
  offset: number;
  left: number;
  width: number;
  maxWidth: number;
  maxHeight: number;
}

type Rect = Pick<DOMRect, "top" | "bottom" | "left" | "width">;

const edge = 8;
const gap = 6;

export function placeList(button: Rect, view: { width: number; height: number }): ListPlacement {
  const below = view.height - button.bottom - 12;
  const above = button.top - 12;
  const up = below < 220 && above > below;
  const maxHeight = Math.min(340, Math.max(160, up ? above : below));
  const width = Math.max(button.width, 200);
  const left = Math.max(edge, Math.min(button.left, view.width - edge - width));
  return {
    up,
    offset: up ? view.height - button.top + gap : button.bottom + gap,
    left,
    width,
    maxWidth: Math.min(440, view.width - 2 * edge),
    maxHeight,
  };
}
