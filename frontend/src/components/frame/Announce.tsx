// A polite live region a screen reader reads when its text changes: for
// results a sighted user sees in a changed label ("Copied") or a new line.
// It is always in the page, so the change itself is what gets read.
export function Announce({ text }: { text: string }) {
  return (
    <span role="status" className="sr-only">
      {text}
    </span>
  );
}
