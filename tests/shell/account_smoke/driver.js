// Loaded beside the real interface in the test window: opens the sign-up form and puts the
// cursor in its Email field, then follows the account through its confirmation and opens the
// account settings once signed in. It tells the test each step (through the bridge, as
// commands the trace records); the keys and the confirmation link come from outside.
(() => {
  const bridge = window.__VOZODODER__;
  const report = (what) => (bridge ? bridge.invoke('report:' + what).catch(() => {}) : Promise.resolve());
  let waiting = 'the gate';
  const waitFor = async (find) => {
    for (let i = 0; i < 600; i++) {
      const found = find();
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error('timed out');
  };
  const text = (element) => element.textContent.replace(/\s+/g, ' ').trim();
  const button = (root, name) => [...root.querySelectorAll('button')].find((b) => text(b) === name);
  const heading = (name) => [...document.querySelectorAll('[data-account-gate] :is(h1, h2)')].find((h) => text(h) === name);
  const step = (name) => (waiting = name);
  (async () => {
    // the form shows once the account has been checked
    const gate = () => document.querySelector('[data-account-gate]');
    (await waitFor(() => heading('Sign in to Vozododer') && gate() && button(gate(), 'Create a new account'))).click();
    const email = await waitFor(() => heading('Create your account') && document.querySelector('[data-account-gate] input[name="email"]'));
    email.focus();
    await report('sign-up-form');
    step('the confirmation panel');
    await waitFor(() => heading('Confirm your email'));
    await report('awaiting-confirmation');
    step('the gate to close');
    await waitFor(() => !document.querySelector('[data-account-gate]'));
    step('the settings');
    const controls = await waitFor(() => document.querySelector('aside[aria-label="Project controls"]'));
    button(controls, 'Settings').click();
    const menu = await waitFor(() => controls.querySelector('nav[aria-label="Settings"]'));
    (await waitFor(() => button(menu, 'Account'))).click();
    step('the confirmed notice');
    await waitFor(() => [...document.querySelectorAll('[data-account-notice]')].some((n) => text(n) === 'Account confirmed. You are signed in.'));
    await report('account-confirmed');
  })().catch(() => {
    // what the window shows, for the test's failure message
    const shown = (document.querySelector('[data-account-gate]') ?? document.body).innerText;
    report(`driver-failed: waiting for ${waiting}; the window shows: ${shown.replace(/\s+/g, ' ').slice(0, 300)}`);
  });
})();
