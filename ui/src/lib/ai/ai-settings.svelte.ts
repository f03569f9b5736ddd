// Settings > AI: the account's settings on the managed AI gateway (models per request category,
// the gateway's defaults, prices, usage) and the author's personal OpenAI key, which the gateway
// keeps. The key typed here lives only in this module's memory until the gateway has it.
import { accountErrorText } from '$lib/account/links';
import { callGateway, GATEWAY_CALLS } from '$lib/account/gateway';
import {
  CARD_STATE_KEY,
  featureTierMap,
  modelPreferences,
  readCardState,
  readKeyStatus,
  readManagedSettings,
  representativeFeature,
  selectedModels,
  tierById,
  tiersOf,
  type CardKey,
  type KeyStatus,
  type ManagedSettings,
} from '$lib/ai/managed-settings';
import { tierForFeature } from '$lib/ai/advisor-turn';
import { account, managedAICredentials } from '../account/account.svelte';
import { managedAi } from './ai.svelte';

class AiSettingsState {
  settings = $state.raw<ManagedSettings | null>(null);
  /** Per category: the model and the tier the lists show. */
  modelPicks = $state<Record<string, string>>({});
  tierPicks = $state<Record<string, string>>({});
  /** The tier whose rates the pricing table shows. */
  pricingTier = $state('fast');
  keyInput = $state('');
  showKey = $state(false);
  error = $state('');
  success = $state('');
  loading = $state(false);
  savingModels = $state(false);
  savingKey = $state(false);
  removingKey = $state(false);
  cards = $state<Partial<Record<string, boolean>>>({});
}

export const aiSettings = new AiSettingsState();

export function keyStatus(): KeyStatus | null {
  return account.personalKeyStatus;
}

function readCards(): void {
  let stored: string | null;
  try {
    stored = localStorage.getItem(CARD_STATE_KEY);
  } catch {
    stored = null;
  }
  aiSettings.cards = readCardState(stored);
}

export function setCardOpen(key: CardKey, open: boolean): void {
  aiSettings.cards = { ...aiSettings.cards, [key]: open };
  try {
    localStorage.setItem(CARD_STATE_KEY, JSON.stringify(aiSettings.cards));
  } catch {
    // a full or refused storage only forgets which cards were open
  }
}

/** Counts the author's picks: settings fetched while the author picked keep those picks. */
let picks = 0;

/**
 * Takes over loaded settings: the lists show the account's choices and the gateway's tiers,
 * unless the author picked since `picksBefore` (the picks stay, to be saved or changed).
 */
function takeOver(settings: ManagedSettings, picksBefore: number): void {
  aiSettings.settings = settings;
  const featureTiers = featureTierMap(settings);
  const models: Record<string, string> = {};
  const tiers: Record<string, string> = {};
  for (const c of settings.categories) {
    models[c.id] = c.selectedModel;
    tiers[c.id] = tierForFeature(representativeFeature(c.id), featureTiers, tiersOf(settings)).id;
  }
  if (picks === picksBefore) {
    aiSettings.modelPicks = models;
    aiSettings.tierPicks = tiers;
    managedAi.picked = {};
  }
  managedAi.selected = selectedModels(settings) as Record<string, string>;
  managedAi.featureTiers = featureTiers;
  account.managedAiSettingsLoaded = true;
}

async function fetchSettings(): Promise<ManagedSettings> {
  const { data } = await callGateway(await managedAICredentials(), GATEWAY_CALLS.modelSettings());
  return readManagedSettings(data);
}

async function fetchKeyStatus(): Promise<KeyStatus> {
  const { data } = await callGateway(await managedAICredentials(), GATEWAY_CALLS.personalKey());
  return readKeyStatus(data);
}

/** Opening the view: which cards were open, then everything fresh from the gateway. */
export function openAiSettings(): void {
  readCards();
  void refreshManagedAi();
}

/** Loads the managed settings, then the key status (whose failure only forgets the status). */
export async function refreshManagedAi(): Promise<void> {
  if (aiSettings.loading) return;
  aiSettings.error = '';
  aiSettings.success = '';
  aiSettings.loading = true;
  const before = picks;
  try {
    takeOver(await fetchSettings(), before);
    try {
      account.personalKeyStatus = await fetchKeyStatus();
    } catch {
      account.personalKeyStatus = null;
    }
    aiSettings.success = 'Managed AI settings are current.';
  } catch (error) {
    aiSettings.error = accountErrorText(error);
    aiSettings.success = '';
  } finally {
    aiSettings.loading = false;
  }
}

export function pickModel(categoryId: string, model: string): void {
  picks++;
  aiSettings.modelPicks = { ...aiSettings.modelPicks, [categoryId]: model };
  managedAi.picked = { ...managedAi.picked, [categoryId]: model };
}

export function pickTier(categoryId: string, tier: string): void {
  picks++;
  aiSettings.tierPicks = { ...aiSettings.tierPicks, [categoryId]: tier };
}

export function tierMultiplier(id: string): number {
  return tierById(aiSettings.settings, id)?.priceMultiplier ?? 1;
}

export async function saveModels(): Promise<void> {
  const settings = aiSettings.settings;
  if (!settings || aiSettings.savingModels) return;
  aiSettings.error = '';
  aiSettings.success = '';
  aiSettings.savingModels = true;
  try {
    const preferences = modelPreferences(settings.categories, aiSettings.modelPicks);
    const before = picks;
    const { data } = await callGateway(await managedAICredentials(), GATEWAY_CALLS.saveModelSettings(preferences));
    takeOver(readManagedSettings(data), before);
    aiSettings.success = 'Managed AI model choices are saved.';
  } catch (error) {
    aiSettings.error = accountErrorText(error);
  } finally {
    aiSettings.savingModels = false;
  }
}

/** Forgets the typed key (leaving the view, closing the card). */
export function clearKeyInput(): void {
  aiSettings.keyInput = '';
  aiSettings.showKey = false;
}

export async function savePersonalKey(): Promise<void> {
  if (aiSettings.savingKey) return;
  aiSettings.error = '';
  aiSettings.success = '';
  const apiKey = aiSettings.keyInput.trim();
  if (!apiKey) {
    aiSettings.error = 'Enter a personal OpenAI API key before saving.';
    return;
  }
  aiSettings.savingKey = true;
  try {
    const { data } = await callGateway(await managedAICredentials(), GATEWAY_CALLS.savePersonalKey(apiKey));
    account.personalKeyStatus = readKeyStatus(data);
    clearKeyInput();
    aiSettings.success = 'Personal OpenAI key was saved and validated.';
    setCardOpen('personal-key', false);
    const before = picks;
    try {
      takeOver(await fetchSettings(), before);
    } catch {
      // the quiet reload leaves the settings as they were
    }
  } catch (error) {
    aiSettings.error = accountErrorText(error);
  } finally {
    aiSettings.savingKey = false;
  }
}

export async function refreshPersonalKey(): Promise<void> {
  aiSettings.error = '';
  aiSettings.success = '';
  try {
    account.personalKeyStatus = await fetchKeyStatus();
    aiSettings.success = 'Personal OpenAI key status is current.';
  } catch (error) {
    aiSettings.error = accountErrorText(error);
  }
}

export async function removePersonalKey(): Promise<void> {
  if (aiSettings.removingKey) return;
  aiSettings.error = '';
  aiSettings.success = '';
  aiSettings.removingKey = true;
  try {
    const { data } = await callGateway(await managedAICredentials(), GATEWAY_CALLS.deletePersonalKey());
    // a removal may answer with no body at all
    account.personalKeyStatus = data === null ? { configured: false, status: 'missing', last4: null, validatedAt: null } : readKeyStatus(data);
    aiSettings.success = 'Personal OpenAI key was removed.';
  } catch (error) {
    aiSettings.error = accountErrorText(error);
  } finally {
    aiSettings.removingKey = false;
  }
}
