// The page's record of its recent calls to the managed AI gateway, for the AI debug view.
import type { ProviderDebugCall } from '$lib/account/gateway';

const KEPT = 50;

class AiDebugLog {
  /** Newest first. */
  calls = $state.raw<ProviderDebugCall[]>([]);
}

export const aiDebugLog = new AiDebugLog();

export function recordGatewayCalls(records: readonly ProviderDebugCall[]): void {
  if (records.length) aiDebugLog.calls = [...records, ...aiDebugLog.calls].slice(0, KEPT);
}
