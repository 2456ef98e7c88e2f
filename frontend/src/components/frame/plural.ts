// A count with its noun, in the singular for exactly one ("1 frame",
// "2 frames", "0 frames").
export const counted = (count: number, noun: string, plural = `${noun}s`): string =>
  `${count} ${count === 1 ? noun : plural}`;
