"use client";
// What the user must know of the finished job before publishing: a part
// the model could not write, a step that fell back, words to avoid left in.
export function JobWarnings({ warnings }: { warnings: string[] }) {
  if (warnings.length === 0) return null;
  return (
    <section
      data-job-warnings
      className="flex flex-col gap-1.5 rounded-xl border border-border bg-surface-2 p-3 text-[13px]"
    >
      <span className="font-medium text-amber">Check before publishing</span>
      <ul className="flex list-disc flex-col gap-1 pl-5 text-text-muted">
        {warnings.map((warning) => (
          <li key={warning}>{warning}</li>
        ))}
      </ul>
    </section>
  );
}
