import { describe, expect, it } from "vitest";
import { placeList } from "./placement";

const view = { width: 1000, height: 800 };
const button = (top: number, left = 100, width = 300, height = 40) => ({ top, bottom: top + height, left, width });

describe("placeList", () => {
  it("opens downwards 6 px under the button while there is room below", () => {
    expect(placeList(button(100), view)).toMatchObject({ up: false, offset: 146, maxHeight: 340, left: 100, width: 300 });
  });

  it("opens upwards only when below is under 220 px and above is roomier", () => {
    // below = 800 - 600 - 12 = 188, above = 548
    expect(placeList(button(560), view)).toMatchObject({ up: true, offset: 800 - 560 + 6, maxHeight: 340 });
    // a short window: below 188, above 150, so it stays downwards, at least 160 high
    expect(placeList(button(162), { width: 1000, height: 402 })).toMatchObject({ up: false, maxHeight: 188 });
    expect(placeList(button(100), { width: 1000, height: 250 })).toMatchObject({ up: false, maxHeight: 160 });
  });

  it("is at least 200 px wide and keeps 8 px inside both window edges", () => {
    expect(placeList(button(100, 950, 120), view)).toMatchObject({ width: 200, left: 1000 - 8 - 200 });
    expect(placeList(button(100, -30, 120), view)).toMatchObject({ left: 8 });
    expect(placeList(button(100), { width: 300, height: 800 }).maxWidth).toBe(284);
    expect(placeList(button(100), view).maxWidth).toBe(440);
  });
});
