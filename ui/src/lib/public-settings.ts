// The interface's public settings, fixed when the interface is built (served as /_app/env.js).
import { env } from '$env/dynamic/public';

export interface PublicSettings {
  authUrl: string;
  authPublishableKey: string;
  aiGatewayUrl: string;
  authConfirmUrl: string;
}

export function publicSettings(): PublicSettings {
  return {
    authUrl: (env.PUBLIC_VOZODODER_AUTH_URL ?? '').trim(),
    authPublishableKey: (env.PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY ?? '').trim(),
    aiGatewayUrl: (env.PUBLIC_VOZODODER_AI_GATEWAY_URL ?? '').trim(),
    authConfirmUrl: (env.PUBLIC_VOZODODER_AUTH_CONFIRM_URL ?? '').trim(),
  };
}

/** Account services count as configured when both the address and the key are set. */
export function accountServicesConfigured(s: PublicSettings = publicSettings()): boolean {
  return s.authUrl !== '' && s.authPublishableKey !== '';
}
