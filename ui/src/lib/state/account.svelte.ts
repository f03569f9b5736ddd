// What the page knows of the user's account. The sign-in views fill it; until one signs in,
// nothing here is set.
class Account {
  signedIn = $state(false);
  managedAiSettingsLoaded = $state(false);
  personalAiKeyConfigured = $state(false);
  /** The personal key is saved and the gateway found it working. */
  personalAiKeyReady = $state(false);
  /** The signed-in session's access token, sent with every AI request; empty when signed out. */
  accessToken = $state('');
  /** Whether the user has AI settings already (the wizard's default AI choice follows it). */
  hasAiSettings = $derived(this.managedAiSettingsLoaded || this.personalAiKeyConfigured || this.signedIn);
}

export const account = new Account();
