// Stands in for the desktop shell's bridge object in browser tests: injected before the
// page's own scripts, it answers through the test host on the page's own origin.
(() => {
  if (window.top !== window) return;

  async function post(path, body) {
    const response = await fetch(path, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
    const answer = await response.json();
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  const listeners = new Map();
  let opened = null;
  function connect() {
    if (opened) return opened;
    const source = new EventSource('/__bridge/events');
    source.onmessage = (message) => {
      const { event, payload } = JSON.parse(message.data);
      for (const handler of [...(listeners.get(event) ?? [])]) {
        try {
          handler({ event, payload });
        } catch (error) {
          console.error(error);
        }
      }
    };
    opened = new Promise((resolve) => source.addEventListener('open', () => resolve(), { once: true }));
    return opened;
  }

  window.__VOZODODER__ = {
    invoke: (command, args) => post('/__bridge/invoke', { command, args }),
    shell: (operation, args) => post('/__bridge/shell', { operation, args }),
    async listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (e) => handler(e);
      listeners.get(event).add(entry);
      await connect();
      return () => listeners.get(event)?.delete(entry);
    },
    // the test host serves the files the shell's asset scheme would
    assetUrl: (path) => '/__asset' + path.split('/').map((segment) => encodeURIComponent(segment)).join('/'),
  };
})();
