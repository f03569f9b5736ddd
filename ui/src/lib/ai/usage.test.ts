import { describe, expect, test } from 'vitest';
import {
  byCost,
  byDateNewest,
  bucketTokens,
  dollarBudget,
  duration,
  headlineTokens,
  keyLabel,
  ledgerPath,
  tokenBudget,
  type UsageTotals,
} from './usage';

const totals = (over: Partial<UsageTotals>): UsageTotals => ({
  requestCount: 1,
  durationMs: 0,
  inputTokens: 0,
  outputTokens: 0,
  totalTokens: 0,
  cachedTokens: 0,
  reasoningTokens: 0,
  ...over,
});

test.each([
  [0, '0'],
  [9_999, '9,999'],
  [10_000, '10K'],
  [12_345, '12.3K'],
  [1_250_000, '1.3M'],
])('headline tokens %d read %s', (n, shown) => expect(headlineTokens(n, 'en-US')).toBe(shown));

test.each([
  [0, '0s'],
  [null, '0s'],
  [420, '420ms'],
  [1_250, '1.3s'],
  [12_400, '12s'],
  [90_000, '1.5m'],
])('duration %s reads %s', (ms, shown) => expect(duration(ms)).toBe(shown));

test.each([
  ['1500.7', 1500],
  ['0', null],
  ['-3', null],
  ['', null],
  ['abc', null],
])('a token budget typed as %j is stored as %j', (typed, stored) => expect(tokenBudget(typed)).toBe(stored));

test.each([
  ['0', null],
  ['12.5', 12.5],
  ['', null],
  ['-1', null],
])('a dollar budget typed as %j is stored as %j', (typed, stored) => expect(dollarBudget(typed)).toBe(stored));

test.each([
  ['book_cover_concepts', 'Book Cover Concepts'],
  ['ai-chat:turn', 'Ai Chat Turn'],
  ['plain', 'Plain'],
])('feature key %s reads %s', (key, label) => expect(keyLabel(key)).toBe(label));

test.each([
  [null, '.vozododer/ai/usage.jsonl'],
  [{ usagePath: '/home/a/book/.vozododer/ai/usage.jsonl' }, '.vozododer/ai/usage.jsonl'],
  [{ usagePath: '/elsewhere/ledger.jsonl' }, '/elsewhere/ledger.jsonl'],
])('ledger path of %j reads %s', (summary, shown) => expect(ledgerPath(summary)).toBe(shown));

describe('ordering', () => {
  test('by cost, then tokens; unpriced buckets last but ordered by tokens', () => {
    const rows = [
      { key: 'cheap', totals: totals({ estimatedCostUsd: 0.1, totalTokens: 900 }) },
      { key: 'none-small', totals: totals({ totalTokens: 10 }) },
      { key: 'dear', totals: totals({ estimatedCostUsd: 2, totalTokens: 5 }) },
      { key: 'none-big', totals: totals({ inputTokens: 40, outputTokens: 60 }) },
      { key: 'cheap-more', totals: totals({ estimatedCostUsd: 0.1, totalTokens: 1000 }) },
    ];
    expect(byCost(rows).map((r) => r.key)).toEqual(['dear', 'cheap-more', 'cheap', 'none-big', 'none-small']);
  });

  test('dates run newest first', () => {
    const rows = ['2026-12-01', '2026-12-15', '2026-12-09'].map((key) => ({ key, totals: totals({}) }));
    expect(byDateNewest(rows).map((r) => r.key)).toEqual(['2026-12-15', '2026-12-09', '2026-12-01']);
  });

  test('a bucket without a total counts input and output', () => {
    expect(bucketTokens(totals({ inputTokens: 3, outputTokens: 4 }))).toBe(7);
    expect(bucketTokens(totals({ totalTokens: 9, inputTokens: 3, outputTokens: 4 }))).toBe(9);
  });
});
