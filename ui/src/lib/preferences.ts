// The user's editor preferences as the interface holds them, and the rules that bring every
// loaded or edited value into its allowed set before it is shown or saved.
import type { AIModelPricingPreference, EditorPreferences } from './contract.generated';
import { defaultAnnotationTypes, normalizeAnnotationTypes } from './annotation-types';

export { DEFAULT_PROSE_ANNOTATION_TYPES, type ProseAnnotationType } from './annotation-types';

export type { AIModelPricingPreference, EditorPreferences };

/** Document fonts in the order offered, each with the stack the page draws it in. */
export const DOCUMENT_FONTS: ReadonlyArray<{ name: string; stack: string[] }> = [
  { name: 'Georgia', stack: ['Georgia', 'ui-serif', 'Times New Roman', 'Times', 'serif'] },
  { name: 'Times New Roman', stack: ['Times New Roman', 'Times', 'ui-serif', 'serif'] },
  { name: 'Palatino', stack: ['Palatino', 'Palatino Linotype', 'Book Antiqua', 'ui-serif', 'serif'] },
  { name: 'Hoefler Text', stack: ['Hoefler Text', 'Baskerville', 'Georgia', 'ui-serif', 'serif'] },
  { name: 'Baskerville', stack: ['Baskerville', 'Baskerville Old Face', 'Georgia', 'ui-serif', 'serif'] },
  { name: 'Garamond', stack: ['Garamond', 'Adobe Garamond Pro', 'Times New Roman', 'ui-serif', 'serif'] },
  { name: 'Helvetica', stack: ['Helvetica', 'Arial', 'ui-sans-serif', 'system-ui', 'sans-serif'] },
  { name: 'Arial', stack: ['Arial', 'Helvetica', 'ui-sans-serif', 'system-ui', 'sans-serif'] },
  {
    name: 'Courier New',
    stack: ['Courier New', 'Courier', 'ui-monospace', 'SFMono-Regular', 'Menlo', 'Monaco', 'Consolas', 'monospace'],
  },
];

export const FONT_WEIGHTS: ReadonlyArray<{ value: number; label: string }> = [
  { value: 300, label: 'Light' },
  { value: 400, label: 'Regular' },
  { value: 500, label: 'Medium' },
  { value: 600, label: 'Semibold' },
  { value: 700, label: 'Bold' },
];

export const MIN_FONT_SIZE = 12;
export const MAX_FONT_SIZE = 28;

export const DEFAULT_PREFERENCES: Readonly<EditorPreferences> = {
  spellcheckEnabled: true,
  documentFontFamily: 'Georgia',
  documentFontSizePx: 17,
  documentFontWeight: 400,
  hasOpenAiApiKey: false,
  selectedAiProvider: 'openai',
  openAiModel: 'gpt-5.5',
  openAiReasoningEffort: 'medium',
  openAiVerbosity: 'medium',
  openAiImageModel: 'gpt-image-2',
  openAiImageSize: 'auto',
  openAiImageQuality: 'auto',
  ollamaBaseUrl: 'http://localhost:11434/api',
  ollamaModel: 'llama3.2',
  aiModelPricing: [],
  aiMonthlyBudgetUsd: null,
  aiUsageBudgetMode: 'cost',
  aiMonthlyTokenBudget: null,
  aiUsageMeterVisible: true,
  showAdvisorToolCallDetail: true,
  showAdvisorRoutingDetail: true,
  showAdvisorPeekPromptButton: true,
  proseAnnotationTypes: defaultAnnotationTypes(),
};

export function normalizeFontFamily(value: unknown): string {
  const name = typeof value === 'string' ? value.trim() : '';
  return DOCUMENT_FONTS.some((f) => f.name === name) ? name : 'Georgia';
}

export function normalizeFontSize(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 17;
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round(value)));
}

export function normalizeFontWeight(value: unknown): number {
  const n = typeof value === 'string' ? Number.parseInt(value, 10) : value;
  if (typeof n !== 'number' || !Number.isFinite(n)) return 400;
  const weight = Math.round(n / 100) * 100;
  return FONT_WEIGHTS.some((w) => w.value === weight) ? weight : 400;
}

/** The CSS font stack of a font name; names with a space are quoted. */
export function fontStack(name: string): string {
  const font = DOCUMENT_FONTS.find((f) => f.name === normalizeFontFamily(name)) ?? DOCUMENT_FONTS[0];
  return font.stack.map((family) => (family.includes(' ') ? `"${family}"` : family)).join(', ');
}

function bool(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

function text(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value : fallback;
}

/** A value of a fixed set; anything else reads as the fallback. */
function oneOf(value: unknown, allowed: readonly string[], fallback: string): string {
  const t = typeof value === 'string' ? value.trim() : '';
  return allowed.includes(t) ? t : fallback;
}

/** A name trimmed; a blank one reads as the fallback. */
function trimmed(value: unknown, fallback: string): string {
  const t = typeof value === 'string' ? value.trim() : '';
  return t || fallback;
}

export const REASONING_EFFORTS = ['none', 'low', 'medium', 'high', 'xhigh'] as const;
export const VERBOSITIES = ['low', 'medium', 'high'] as const;
/** A text model that is no longer offered, and the one it reads as. */
const RETIRED_TEXT_MODELS: Record<string, string> = { 'gpt-5.1': 'gpt-5.5' };

function textModel(value: unknown): string {
  const model = trimmed(value, DEFAULT_PREFERENCES.openAiModel);
  return RETIRED_TEXT_MODELS[model] ?? model;
}

/** The local server's address trimmed and without a trailing "/"; blank reads as the default. */
function serverAddress(value: unknown): string {
  const address = typeof value === 'string' ? value.trim().replace(/\/+$/, '') : '';
  return address || DEFAULT_PREFERENCES.ollamaBaseUrl;
}

function optionalNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function pricing(value: unknown): AIModelPricingPreference[] {
  if (!Array.isArray(value)) return [];
  const out: AIModelPricingPreference[] = [];
  for (const entry of value) {
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Record<string, unknown>;
    if (typeof e.model !== 'string' || e.model.trim() === '') continue;
    out.push({
      provider: 'openai',
      model: e.model.trim(),
      inputPerMillion: optionalNumber(e.inputPerMillion),
      outputPerMillion: optionalNumber(e.outputPerMillion),
      cachedInputPerMillion: optionalNumber(e.cachedInputPerMillion),
      reasoningOutputPerMillion: optionalNumber(e.reasoningOutputPerMillion),
    });
  }
  return out;
}

/** Every field of a loaded or edited record brought into its allowed set. */
export function normalizePreferences(input: unknown): EditorPreferences {
  const p = (input && typeof input === 'object' ? input : {}) as Record<string, unknown>;
  const d = DEFAULT_PREFERENCES;
  const tokenBudget = optionalNumber(p.aiMonthlyTokenBudget);
  return {
    spellcheckEnabled: bool(p.spellcheckEnabled, d.spellcheckEnabled),
    documentFontFamily: normalizeFontFamily(p.documentFontFamily),
    documentFontSizePx: normalizeFontSize(p.documentFontSizePx),
    documentFontWeight: normalizeFontWeight(p.documentFontWeight),
    hasOpenAiApiKey: bool(p.hasOpenAiApiKey, false),
    selectedAiProvider: 'openai',
    openAiModel: textModel(p.openAiModel),
    openAiReasoningEffort: oneOf(p.openAiReasoningEffort, REASONING_EFFORTS, d.openAiReasoningEffort),
    openAiVerbosity: oneOf(p.openAiVerbosity, VERBOSITIES, d.openAiVerbosity),
    openAiImageModel: trimmed(p.openAiImageModel, d.openAiImageModel),
    openAiImageSize: text(p.openAiImageSize, d.openAiImageSize),
    openAiImageQuality: text(p.openAiImageQuality, d.openAiImageQuality),
    ollamaBaseUrl: serverAddress(p.ollamaBaseUrl),
    ollamaModel: trimmed(p.ollamaModel, d.ollamaModel),
    aiModelPricing: pricing(p.aiModelPricing),
    aiMonthlyBudgetUsd: optionalNumber(p.aiMonthlyBudgetUsd),
    aiUsageBudgetMode: p.aiUsageBudgetMode === 'tokens' ? 'tokens' : 'cost',
    aiMonthlyTokenBudget: tokenBudget === null || tokenBudget < 0 ? null : Math.round(tokenBudget),
    aiUsageMeterVisible: bool(p.aiUsageMeterVisible, true),
    showAdvisorToolCallDetail: bool(p.showAdvisorToolCallDetail, true),
    showAdvisorRoutingDetail: bool(p.showAdvisorRoutingDetail, true),
    showAdvisorPeekPromptButton: bool(p.showAdvisorPeekPromptButton, true),
    proseAnnotationTypes: normalizeAnnotationTypes(p.proseAnnotationTypes),
  };
}
