// The loopback HTTP server under the tests' stand-ins of outside services: it reads each request
// whole, records it, hands it to the stand-in to answer, and lets tests wait for what it saw.
//
//   const server = await startRecordingServer('stand-in gateway', (req, res, record) => ...);
//
// Every request is recorded, preflights included, in arrival order:
//   { method, path, query (URLSearchParams), headers (lower-case names), text, body (the JSON
//     body parsed, or null), at (Date.now()) }
// `handle(req, res, record)` may be async; a failure it leaves unanswered goes to
// `fail(req, res, error)`. Waiters are checked as each request arrives and once it has been
// answered; a stand-in whose own state changes meanwhile calls `notify()`.
import http from 'node:http';

export async function startRecordingServer(name, handle, fail) {
  const requests = [];
  const waiters = new Set();

  function notify() {
    for (const w of [...waiters]) w.check();
  }

  /** The first truthy value of `find()`, checked at each notify; `what` names it in a timeout. */
  function waitFor(find, what, timeout = 15000) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check() {
          const found = find();
          if (!found) return;
          waiters.delete(waiter);
          clearTimeout(timer);
          resolve(found);
        },
      };
      const timer = setTimeout(() => {
        waiters.delete(waiter);
        const seen = requests.map((r) => `${r.method} ${r.path}`).join(', ') || 'none';
        reject(new Error(`the ${name} saw no ${what} within ${timeout} ms (saw: ${seen})`));
      }, timeout);
      waiters.add(waiter);
      waiter.check();
    });
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const address = new URL(req.url, 'http://stand-in');
      const text = Buffer.concat(chunks).toString('utf8');
      let body = null;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = null;
      }
      const record = { method: req.method, path: address.pathname, query: address.searchParams, headers: { ...req.headers }, text, body, at: Date.now() };
      requests.push(record);
      notify();
      (async () => handle(req, res, record))()
        .catch((error) => {
          if (!res.headersSent) fail(req, res, error);
        })
        .finally(notify);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    notify,
    waitFor,
    requestsTo(method, path) {
      return requests.filter((r) => r.method === method.toUpperCase() && (typeof path === 'string' ? r.path === path : path.test(r.path)));
    },
    /** The first request from index `since` on that `accept(request)` takes. */
    waitForRequest(accept, { since = 0, timeout = 15000 } = {}) {
      return waitFor(() => requests.slice(since).find(accept), 'such request', timeout);
    },
    close() {
      notify();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
