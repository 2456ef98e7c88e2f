"use client";
// The starting values of a new article, one row each. A choice is written
// at once through the chained defaults write, so quick changes all stay.
import { monoText } from "@/components/frame";
import { Select } from "@/components/select";
import { useSaveDefaults } from "@/lib/mutations";
import { useDefaults } from "@/lib/queries";
import { defaultsRows, shownDefaults } from "./defaults";
import { BoxStatus, ErrorLine } from "./Boxes";
import { box, failure, muted, note, row } from "./looks";

export function DefaultsBox() {
  const defaults = useDefaults();
  const save = useSaveDefaults();
  if (defaults.isPending) return <BoxStatus text="Loading…" />;
  // A value that could not be read is not overwritten from the fall-backs.
  if (defaults.isError) return <BoxStatus text={defaults.error.message} failed />;
  const shown = shownDefaults(defaults.data);
  return (
    <div data-box="defaults">
      <div className={box}>
        {defaultsRows.map((entry) => (
          <div key={entry.field} data-row={entry.field} className={`flex items-center gap-4 ${row}`}>
            <div className="flex-1 min-w-0">
              <div className={muted}>{entry.label}</div>
              {entry.hint && <div className={`${note} ${monoText}`}>{entry.hint}</div>}
            </div>
            <Select
              size="sm"
              ariaLabel={entry.label}
              className="w-60 shrink-0"
              value={shown[entry.field]}
              options={entry.options(shown)}
              onChange={(value) => save.mutate({ [entry.field]: value })}
            />
          </div>
        ))}
      </div>
      <ErrorLine text={failure(save.error)} className="mt-3" />
    </div>
  );
}
