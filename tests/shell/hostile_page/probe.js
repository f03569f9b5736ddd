// Runs in a blob: document the hostile page navigated to: goes back to the page and tells it
// whether this document was given the bridge.
(() => {
  const had = typeof window.__VOZODODER__ === 'object' && window.__VOZODODER__ !== null;
  location.href = 'vozododer-app://main/?phase=2&blob=' + (had ? 'bridge' : 'none');
})();
