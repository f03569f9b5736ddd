// The page's side of AI requests: the credentials each carries, the model it names, the title
// of its button, and the usage summary read again after it.
import { commandBridge } from '$lib/bridge';
import { accountServicesConfigured, publicSettings } from '$lib/public-settings';
import { featureTitle, managedAiCredentials, modelForFeature, type ManagedAiCredentials } from '$lib/ai/requests';
import { account } from './account.svelte';
import { workspace } from './workspace.svelte';

/**
 * The managed gateway's credentials; rejects with the sentence that says why there are none.
 * Asynchronous like the sign-in session it reads the access token of.
 */
export async function requireAiCredentials(): Promise<ManagedAiCredentials> {
  const found = managedAiCredentials(publicSettings().aiGatewayUrl, accountServicesConfigured(), account.accessToken);
  if ('error' in found) throw new Error(found.error);
  return found;
}

export function aiModel(feature: string): string {
  return modelForFeature(feature);
}

export function aiButtonTitle(feature: string, label: string): string {
  return featureTitle(feature, label, workspace.online, account.personalAiKeyReady);
}

class UsageState {
  /** The open book's AI usage summary, as the back end reports it. */
  summary = $state<unknown>(null);
  forBook = $state('');
}

export const usage = new UsageState();

let usageTimer: ReturnType<typeof setTimeout> | null = null;

/** After an AI request: the book's usage summary is read again 150 ms later. */
export function refreshUsageSoon(projectPath: string): void {
  if (usageTimer) clearTimeout(usageTimer);
  usageTimer = setTimeout(() => {
    usageTimer = null;
    commandBridge('get_ai_usage_summary', { request: { projectPath } }).then(
      (summary) => {
        usage.summary = summary;
        usage.forBook = projectPath;
      },
      () => {},
    );
  }, 150);
}
