// The page's side of AI requests: the credentials each carries, the model it names, the title
// of its button, and the usage summary read again after it.
import { commandBridge, errorText } from '$lib/bridge';
import { featureTitle, modelForFeature } from '$lib/ai/requests';
import { account, managedAICredentials } from '../account/account.svelte';
import { workspace } from '../state/workspace.svelte';
import { openedBook } from '../state/opened-book.svelte';
import { openedDocument } from '../state/opened-document.svelte';

/** The managed gateway's address and token as AI commands take them; rejects with why not. */
export async function requireAiCredentials(): Promise<{ aiGatewayUrl: string; aiAccessToken: string }> {
  const { baseUrl, accessToken } = await managedAICredentials();
  return { aiGatewayUrl: baseUrl, aiAccessToken: accessToken };
}

class ManagedAiChoices {
  /** Per request category: the model the account chose on the gateway (loaded settings). */
  selected = $state<Record<string, string>>({});
  /** Per request category: the author's pick in the AI settings view, not yet saved. */
  picked = $state<Record<string, string>>({});
  /** Per feature: the execution tier the gateway chose. */
  featureTiers = $state<Record<string, string>>({});
}

/** What the loaded managed AI settings decide for every request's model and tier. */
export const managedAi = new ManagedAiChoices();

export function aiModel(feature: string): string {
  return modelForFeature(feature, managedAi.selected, managedAi.picked);
}

export function aiButtonTitle(feature: string, label: string): string {
  return featureTitle(feature, label, workspace.online, account.personalAiKeyReady);
}

class UsageState {
  /** The current book's AI usage summary, as the back end reports it. */
  summary = $state<unknown>(null);
  /** The book the summary (or its error) belongs to; '' when none was loaded. */
  forBook = $state('');
  loading = $state(false);
  error = $state('');
}

export const usage = new UsageState();

/** The book whose usage the page shows: the open document's, else the open book, else the workspace's. */
export function usageBook(): string {
  return openedDocument.activeDocument?.projectPath || openedBook.bookPath || openedBook.workspaceProjectPath || '';
}

let usageLoads = 0;

/** Reads a book's usage summary; without a book the summary and its error are cleared. */
export async function loadUsage(projectPath: string = usageBook()): Promise<void> {
  const load = ++usageLoads;
  usage.forBook = projectPath;
  if (!projectPath) {
    usage.summary = null;
    usage.error = '';
    usage.loading = false;
    return;
  }
  usage.loading = true;
  usage.error = '';
  try {
    const summary = await commandBridge('get_ai_usage_summary', { request: { projectPath } });
    if (load === usageLoads) usage.summary = summary;
  } catch (error) {
    if (load === usageLoads) usage.error = errorText(error);
  } finally {
    if (load === usageLoads) usage.loading = false;
  }
}

let usageTimer: ReturnType<typeof setTimeout> | null = null;

/** After an AI request: the book's usage summary is read again 150 ms later. */
export function refreshUsageSoon(projectPath: string = usageBook()): void {
  if (usageTimer) clearTimeout(usageTimer);
  usageTimer = setTimeout(() => {
    usageTimer = null;
    if (projectPath) void loadUsage(projectPath);
  }, 150);
}
