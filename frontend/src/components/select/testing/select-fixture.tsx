// A page for the browser tests of `Select`: window.mountSelect(setup)
// draws one Select at a given place, with its chosen values recorded.
import { type CSSProperties, useState } from "react";
import { createRoot } from "react-dom/client";
import { Select, type SelectOption } from "../Select";

interface Setup {
  options: SelectOption[];
  value?: string | number | null;
  disabled?: boolean;
  /** Where the button's box sits in a scrolling area of this height. */
  box: CSSProperties;
  areaHeight?: number;
}

declare global {
  interface Window {
    mountSelect(setup: Setup): void;
    chosen: (string | number)[];
  }
}

function Fixture({ setup }: { setup: Setup }) {
  const [value, setValue] = useState(setup.value);
  return (
    <div id="area" className="h-screen overflow-auto">
      <button type="button" id="before">
        before
      </button>
      <div className="relative" style={{ height: setup.areaHeight ?? "100%" }}>
        <div className="absolute" style={setup.box}>
          <Select
            ariaLabel="Fixture"
            value={value}
            disabled={setup.disabled}
            options={setup.options}
            onChange={(chosen) => {
              window.chosen.push(chosen);
              setValue(chosen);
            }}
          />
        </div>
      </div>
      <button type="button" id="after">
        after
      </button>
    </div>
  );
}

window.chosen = [];
window.mountSelect = (setup) => {
  const root = document.getElementById("root");
  if (root) createRoot(root).render(<Fixture setup={setup} />);
};
