// How the token usage view reads and shows a book's AI usage summary, and how it reads the
// budgets the author types.
import { dollars } from './managed-settings';

export interface UsageTotals {
  requestCount: number;
  durationMs: number;
  inputTokens: number;
  outputTokens: number;
  totalTokens: number;
  cachedTokens: number;
  reasoningTokens: number;
  estimatedCostUsd?: number | null;
}

export interface UsageBucket {
  key: string;
  totals: UsageTotals;
}

export interface UsageSummary {
  usagePath: string;
  totals: UsageTotals;
  byDate: UsageBucket[];
  byFeature: UsageBucket[];
  byProvider: UsageBucket[];
  byModel: UsageBucket[];
}

export const LEDGER_PATH = '.vozododer/ai/usage.jsonl';

/** A bucket's tokens: its total, else input plus output. */
export function bucketTokens(t: UsageTotals | undefined | null): number {
  if (!t) return 0;
  return t.totalTokens || (t.inputTokens ?? 0) + (t.outputTokens ?? 0);
}

/** Whole tokens in the reader's locale. */
export function wholeTokens(n: number, locale?: string): string {
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(n || 0);
}

/** The headline total: compact with at most one decimal from 10,000 on, plain below, "0" for none. */
export function headlineTokens(n: number, locale?: string): string {
  if (!n) return '0';
  if (n >= 10_000) return new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 1 }).format(n);
  return wholeTokens(n, locale);
}

export function cost(value: number | null | undefined): string {
  return dollars(value);
}

/** "0s", "<n>ms", seconds with one decimal below 10 s, whole seconds below a minute, else minutes. */
export function duration(ms: number | null | undefined): string {
  if (!ms || ms <= 0) return '0s';
  if (ms < 1000) return `${Math.round(ms)}ms`;
  const seconds = ms / 1000;
  if (seconds < 60) return seconds < 10 ? `${seconds.toFixed(1)}s` : `${Math.round(seconds)}s`;
  return `${(seconds / 60).toFixed(1)}m`;
}

export function ledgerPath(summary: Pick<UsageSummary, 'usagePath'> | null): string {
  if (!summary || summary.usagePath.includes(LEDGER_PATH)) return LEDGER_PATH;
  return summary.usagePath;
}

/** A feature key as words: split at "-", "_" and ":", each capitalised. */
export function keyLabel(key: string): string {
  return key
    .split(/[-_:]+/)
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

/** Highest estimated cost first, ties by tokens, highest first. */
export function byCost(buckets: readonly UsageBucket[]): UsageBucket[] {
  return [...buckets].sort(
    (a, b) => (b.totals.estimatedCostUsd ?? 0) - (a.totals.estimatedCostUsd ?? 0) || bucketTokens(b.totals) - bucketTokens(a.totals),
  );
}

/** Newest date first, by text. */
export function byDateNewest(buckets: readonly UsageBucket[]): UsageBucket[] {
  return [...buckets].sort((a, b) => (a.key < b.key ? 1 : a.key > b.key ? -1 : 0));
}

/** A typed dollar budget: a positive number, else none. */
export function dollarBudget(typed: string | number | null | undefined): number | null {
  const n = typeof typed === 'number' ? typed : Number.parseFloat(String(typed ?? ''));
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** A typed token budget: a positive whole number (fractions rounded down), else none. */
export function tokenBudget(typed: string | number | null | undefined): number | null {
  const n = Math.floor(typeof typed === 'number' ? typed : Number.parseFloat(String(typed ?? '')));
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function budgetMode(value: unknown): 'cost' | 'tokens' {
  return value === 'tokens' ? 'tokens' : 'cost';
}

/** The summary as the back end sent it, with every list present. */
export function readUsageSummary(answer: unknown): UsageSummary | null {
  if (!answer || typeof answer !== 'object') return null;
  const a = answer as Partial<UsageSummary>;
  const totals = a.totals ?? ({} as UsageTotals);
  return {
    usagePath: typeof a.usagePath === 'string' ? a.usagePath : '',
    totals: {
      requestCount: totals.requestCount ?? 0,
      durationMs: totals.durationMs ?? 0,
      inputTokens: totals.inputTokens ?? 0,
      outputTokens: totals.outputTokens ?? 0,
      totalTokens: totals.totalTokens ?? 0,
      cachedTokens: totals.cachedTokens ?? 0,
      reasoningTokens: totals.reasoningTokens ?? 0,
      estimatedCostUsd: totals.estimatedCostUsd ?? null,
    },
    byDate: Array.isArray(a.byDate) ? a.byDate : [],
    byFeature: Array.isArray(a.byFeature) ? a.byFeature : [],
    byProvider: Array.isArray(a.byProvider) ? a.byProvider : [],
    byModel: Array.isArray(a.byModel) ? a.byModel : [],
  };
}
