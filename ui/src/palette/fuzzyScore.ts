const WORD_CHAR = /[\p{L}\p{N}]/u;

/**
 * How well a query fits a text: per word of the query its best occurrence
 * (3 at the start, 2 after a character that is no letter or digit, else 1),
 * summed; null when a word does not occur at all.
 */
export function fuzzyScore(query: string, text: string): number | null {
  const haystack = text.toLowerCase();
  const words = query.toLowerCase().split(/\s+/).filter((w) => w !== "");
  let total = 0;
  for (const word of words) {
    let best = 0;
    for (let at = haystack.indexOf(word); at !== -1; at = haystack.indexOf(word, at + 1)) {
      const score = at === 0 ? 3 : WORD_CHAR.test(haystack[at - 1] ?? "") ? 1 : 2;
      if (score > best) best = score;
      if (best === 3) break;
    }
    if (best === 0) return null;
    total += best;
  }
  return total;
}
