// The account's settings on the managed AI gateway as the AI settings view reads them: the
// records the gateway answers with, and the rules for showing prices, tiers and usage.
import { AnswerNotUnderstood, MANAGED_AI } from '$lib/failures';
import { DEFAULT_TIERS, type ExecutionTier } from './advisor-turn';
import type { AiCategory } from './requests';

export interface ManagedModel {
  model: string;
  displayName: string;
  inputPerMillionUsd: number | null;
  cachedInputPerMillionUsd: number | null;
  outputPerMillionUsd: number | null;
}

export interface ManagedCategory {
  id: string;
  label: string;
  description: string;
  usedFor: string;
  models: ManagedModel[];
  selectedModel: string;
  defaultModel: string;
  locked: boolean;
}

export interface FeatureDefault {
  featureId: string;
  label: string;
  categoryLabel: string;
  displayName: string;
  model: string;
  executionTier: string;
}

export interface ModelPrice extends ManagedModel {
  pricingSourceUrl: string;
  pricingSourceCheckedAt: string;
}

export interface AccountUsage {
  periodStart: string;
  periodEnd: string;
  managedRequests: number;
  personalRequests: number;
  inputTokens: number;
  outputTokens: number;
  imageCount: number;
}

export interface ModelUsage {
  displayName: string;
  model: string;
  keySource: string;
  executionTier: string;
  requestCount: number;
  inputTokens: number;
  cachedInputTokens: number;
  outputTokens: number;
}

export interface TierUsage {
  executionTier: string;
  keySource: string;
  inputTokens: number;
  outputTokens: number;
}

export interface KeySourceUsage {
  keySource: string;
  requestCount: number;
  inputTokens: number;
  outputTokens: number;
}

export interface ManagedSettings {
  categories: ManagedCategory[];
  featureDefaults: FeatureDefault[];
  executionTiers: ExecutionTier[];
  pricing: ModelPrice[];
  usage: AccountUsage | null;
  usageByModel: ModelUsage[];
  usageByExecutionTier: TierUsage[];
  usageByKeySource: KeySourceUsage[];
}

// ---- reading the gateway's answer --------------------------------------------------------------

type Loose = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const price = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const list = (v: unknown): Loose[] => (Array.isArray(v) ? v.filter((x): x is Loose => !!x && typeof x === 'object') : []);

function model(m: Loose): ManagedModel {
  return {
    model: text(m['model']),
    displayName: text(m['displayName']),
    inputPerMillionUsd: price(m['inputPerMillionUsd']),
    cachedInputPerMillionUsd: price(m['cachedInputPerMillionUsd']),
    outputPerMillionUsd: price(m['outputPerMillionUsd']),
  };
}

const isRecord = (v: unknown): v is Loose => !!v && typeof v === 'object' && !Array.isArray(v);

/**
 * The gateway's settings record with every field present; missing lists other than the
 * categories read as empty. An answer that is no settings record (no categories list) fails.
 */
export function readManagedSettings(answer: unknown): ManagedSettings {
  if (!isRecord(answer) || !Array.isArray(answer['categories']))
    throw new AnswerNotUnderstood(MANAGED_AI, `model settings without a categories list: ${JSON.stringify(answer)?.slice(0, 200)}`);
  const a = answer;
  const usage = a['usage'] && typeof a['usage'] === 'object' ? (a['usage'] as Loose) : null;
  return {
    categories: list(a['categories']).map((c) => ({
      id: text(c['id']),
      label: text(c['label']),
      description: text(c['description']),
      usedFor: text(c['usedFor']),
      models: list(c['models']).map(model),
      selectedModel: text(c['selectedModel']),
      defaultModel: text(c['defaultModel']),
      locked: c['locked'] === true,
    })),
    featureDefaults: list(a['featureDefaults']).map((f) => ({
      featureId: text(f['featureId']),
      label: text(f['label']),
      categoryLabel: text(f['categoryLabel']),
      displayName: text(f['displayName']),
      model: text(f['model']),
      executionTier: text(f['executionTier']),
    })),
    executionTiers: list(a['executionTiers']).map((t) => ({
      id: text(t['id']),
      label: text(t['label']),
      icon: text(t['icon']) || 'sparkles',
      priceMultiplier: typeof t['priceMultiplier'] === 'number' ? t['priceMultiplier'] : 1,
      description: text(t['description']),
    })),
    pricing: list(a['pricing']).map((p) => ({
      ...model(p),
      pricingSourceUrl: text(p['pricingSourceUrl']),
      pricingSourceCheckedAt: text(p['pricingSourceCheckedAt']),
    })),
    usage: usage
      ? {
          periodStart: text(usage['periodStart']),
          periodEnd: text(usage['periodEnd']),
          managedRequests: count(usage['managedRequests']),
          personalRequests: count(usage['personalRequests']),
          inputTokens: count(usage['inputTokens']),
          outputTokens: count(usage['outputTokens']),
          imageCount: count(usage['imageCount']),
        }
      : null,
    usageByModel: list(a['usageByModel']).map((u) => ({
      displayName: text(u['displayName']),
      model: text(u['model']),
      keySource: text(u['keySource']),
      executionTier: text(u['executionTier']),
      requestCount: count(u['requestCount']),
      inputTokens: count(u['inputTokens']),
      cachedInputTokens: count(u['cachedInputTokens']),
      outputTokens: count(u['outputTokens']),
    })),
    usageByExecutionTier: list(a['usageByExecutionTier']).map((u) => ({
      executionTier: text(u['executionTier']),
      keySource: text(u['keySource']),
      inputTokens: count(u['inputTokens']),
      outputTokens: count(u['outputTokens']),
    })),
    usageByKeySource: list(a['usageByKeySource']).map((u) => ({
      keySource: text(u['keySource']),
      requestCount: count(u['requestCount']),
      inputTokens: count(u['inputTokens']),
      outputTokens: count(u['outputTokens']),
    })),
  };
}

// ---- models and tiers ---------------------------------------------------------------------------

/** The tiers in force: the gateway's, or the built-in three while it lists none. */
export function tiersOf(settings: ManagedSettings | null): readonly ExecutionTier[] {
  return settings?.executionTiers.length ? settings.executionTiers : DEFAULT_TIERS;
}

export function tierById(settings: ManagedSettings | null, id: string): ExecutionTier | null {
  return tiersOf(settings).find((t) => t.id === id) ?? null;
}

/** The function whose tier a category's tier list starts on. */
export function representativeFeature(categoryId: string): string {
  if (categoryId === 'quick_word_tools') return 'word_synonyms';
  if (categoryId === 'images_covers') return 'image_generation';
  if (categoryId === 'drafting_planning') return 'act_summary';
  return 'ai_review';
}

/** Feature id -> tier id, as the gateway chose them. */
export function featureTierMap(settings: ManagedSettings | null): Record<string, string> {
  const out: Record<string, string> = {};
  for (const f of settings?.featureDefaults ?? []) if (f.featureId) out[f.featureId] = f.executionTier;
  return out;
}

/** Category id -> the model the account chose for it. */
export function selectedModels(settings: ManagedSettings | null): Partial<Record<AiCategory, string>> {
  const out: Record<string, string> = {};
  for (const c of settings?.categories ?? []) if (c.selectedModel) out[c.id] = c.selectedModel;
  return out;
}

/** What "Save Models" sends: per category the pick, else its selected, else its default model. */
export function modelPreferences(
  categories: readonly ManagedCategory[],
  picks: Record<string, string>,
): Array<{ categoryId: string; model: string }> {
  return categories.map((c) => ({ categoryId: c.id, model: picks[c.id] || c.selectedModel || c.defaultModel }));
}

/** The model whose prices a category card shows: the picked one, else the category's first. */
export function pricedModel(category: ManagedCategory, picked: string): ManagedModel | null {
  return category.models.find((m) => m.model === picked) ?? category.models[0] ?? null;
}

// ---- texts ----------------------------------------------------------------------------------------

const cents = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD', minimumFractionDigits: 2, maximumFractionDigits: 2 });
const dollarsOnly = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD', minimumFractionDigits: 0, maximumFractionDigits: 2 });

/** US dollars: always two decimals below $10, at most two from there on; "-" without an amount. */
export function dollars(value: number | null | undefined): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '-';
  return Math.abs(value) < 10 ? cents.format(value) : dollarsOnly.format(value);
}

/** A price per million tokens times a tier's multiplier: "$1.25 / 1M", or "-" without a price. */
export function perMillion(value: number | null | undefined, multiplier = 1): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '-';
  return `${dollars(value * multiplier)} / 1M`;
}

/** The host name of a pricing source, the text itself when it is no address, or "Source not set". */
export function sourceLabel(url: string): string {
  const t = url.trim();
  if (!t) return 'Source not set';
  try {
    return new URL(t).hostname || t;
  } catch {
    return t;
  }
}

/** A count with its noun: "1 model", "2 models". */
export function countOf(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export function keySourceLabel(source: string): string {
  return source === 'user_personal' ? 'Personal key' : 'Vozododer key';
}

/** A date as a medium date in the reader's locale; the text itself when it is no date. */
export function mediumDate(value: string, locale?: string): string {
  const time = Date.parse(value);
  if (!value || Number.isNaN(time)) return value;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(new Date(time));
}

export interface KeyStatus {
  configured: boolean;
  status: string;
  last4: string | null;
  validatedAt: string | null;
}

/** The gateway's answer about the personal key; an answer that is no such record fails. */
export function readKeyStatus(answer: unknown): KeyStatus {
  if (!isRecord(answer) || typeof answer['configured'] !== 'boolean')
    throw new AnswerNotUnderstood(MANAGED_AI, `personal key status without "configured": ${JSON.stringify(answer)?.slice(0, 200)}`);
  return {
    configured: answer['configured'],
    status: text(answer['status']),
    last4: typeof answer['last4'] === 'string' ? answer['last4'] : null,
    validatedAt: typeof answer['validatedAt'] === 'string' ? answer['validatedAt'] : null,
  };
}

export function keyReady(status: KeyStatus | null): boolean {
  return status?.configured === true && status.status === 'active';
}

/** The personal key card's chip. */
export function keyChip(status: KeyStatus | null): string {
  if (!status?.configured) return 'Not saved';
  if (status.status === 'invalid') return 'Needs attention';
  return `Saved ending ${status.last4 || '••••'}`;
}

// ---- cards ----------------------------------------------------------------------------------------

export const CARD_KEYS = ['personal-key', 'managed-ai', 'function-defaults', 'request-categories', 'model-pricing'] as const;
export type CardKey = (typeof CARD_KEYS)[number];
export const CARD_STATE_KEY = 'vozododer-ai-settings-panel-state';

/** The stored open or closed cards: booleans only; unreadable text reads as none. */
export function readCardState(stored: string | null): Partial<Record<string, boolean>> {
  if (!stored) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
  const out: Record<string, boolean> = {};
  for (const [key, value] of Object.entries(parsed)) if (typeof value === 'boolean') out[key] = value;
  return out;
}

/** Whether a card is open: its stored state, else closed, except the key card while the key is not ready. */
export function cardOpen(cards: Partial<Record<string, boolean>>, key: CardKey, ready: boolean): boolean {
  const stored = cards[key];
  if (stored !== undefined) return stored;
  return key === 'personal-key' && !ready;
}
