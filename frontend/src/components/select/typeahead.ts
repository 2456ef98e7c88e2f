// Type-ahead in a list: the entry a typed prefix names.

/**
 * The index of the first label after `from` (wrapping) that starts with
 * `typed`, compared without case; -1 when none does. A prefix of one
 * letter repeated ("s", "ss", "sss") steps through the labels starting with
 * that letter, as a list box does; a longer prefix may stay on `from`.
 */
export function typeAheadIndex(labels: readonly string[], typed: string, from: number): number {
  const text = typed.toLocaleLowerCase();
  if (text === "" || labels.length === 0) return -1;
  const repeated = [...text].every((letter) => letter === text[0]);
  const find = (prefix: string, skip: number) => {
    for (let step = skip; step < labels.length + skip; step++) {
      const index = (((from + step) % labels.length) + labels.length) % labels.length;
      if (labels[index].toLocaleLowerCase().startsWith(prefix)) return index;
    }
    return -1;
  };
  const whole = find(text, repeated ? 1 : 0);
  return whole >= 0 || !repeated ? whole : find(text[0], 1);
}
