// Offsets carried from one text to another through the characters the two have in common.
import diff from 'fast-diff';

export type Bias = 'left' | 'right';

/**
 * Maps an offset of `a` onto `b` through their common characters (`diffs` turns `a` into `b`).
 * Between two runs of common characters, 'left' stays after the first run and 'right' moves on
 * to the second (past Markdown marks that only `b` has).
 */
export function mapThrough(diffs: diff.Diff[], x: number, bias: Bias = 'right'): number {
  let ia = 0;
  let ib = 0;
  for (const [op, text] of diffs) {
    const len = text.length;
    if (op === diff.EQUAL) {
      if (x < ia + len || (x === ia + len && bias === 'left')) return ib + (x - ia);
      ia += len;
      ib += len;
    } else if (op === diff.DELETE) {
      if (x < ia + len) return ib;
      ia += len;
    } else {
      ib += len;
    }
  }
  return ib;
}
