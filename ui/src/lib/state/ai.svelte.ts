// The page's side of AI requests: the credentials each carries, the model it names, the title
// of its button, and the usage summary read again after it.
import { commandBridge } from '$lib/bridge';
import { featureTitle, modelForFeature } from '$lib/ai/requests';
import { account, managedAICredentials } from './account.svelte';
import { workspace } from './workspace.svelte';

/** The managed gateway's address and token as AI commands take them; rejects with why not. */
export async function requireAiCredentials(): Promise<{ aiGatewayUrl: string; aiAccessToken: string }> {
  const { baseUrl, accessToken } = await managedAICredentials();
  return { aiGatewayUrl: baseUrl, aiAccessToken: accessToken };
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
