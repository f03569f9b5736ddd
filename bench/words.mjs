// Text for the page benchmarks: a fixed sequence of made-up words, so every run measures the
// same text.

/** A function giving the next word of the sequence that `seed` starts. */
export function words(seed) {
  const syllables = ['ka', 'ro', 'mi', 'ten', 'sha', 'lo', 'ver', 'an', 'dus', 'pe', 'il', 'mor', 'ta', 'ne', 'bri', 'sel'];
  let s = seed >>> 0;
  const next = (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
  return () => {
    let w = '';
    for (let i = 0, n = 1 + next(3); i < n; i++) w += syllables[next(syllables.length)];
    return w;
  };
}
