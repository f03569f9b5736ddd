// A scripted stand-in of the managed AI gateway on loopback, shared by the browser tests.
//
//   const gateway = await startStandInGateway();
//   gateway.route('POST', '/v1/ai/responses/raw', (request) => ({ id: 'resp_1', response: {...}, usage: {...} }));
//   const session = await startSession({ settings: { aiGatewayUrl: gateway.url } });
//   ...
//   const [call] = gateway.requestsTo('POST', '/v1/ai/responses/raw');
//   assert.equal(call.headers.authorization, 'Bearer token');
//   await gateway.close();
//
// It answers as the real service does for what the tests do not script: every answer is JSON;
// a route nobody set (or a method a route does not take) is answered with status 404 (405) and
// the service's error object, {"error": {"message", "code"}}; a handler that throws is answered
// with 500 and the same object. Pages on another origin reach it as they would the real
// service: a CORS preflight (OPTIONS with Access-Control-Request-Method) is answered with 204
// and the method and headers it asked for, and every answer carries
// Access-Control-Allow-Origin for the asking origin.
//
// route(method, path, handler): `path` is an exact path ("/v1/ai/images"), or a RegExp tested
// against the path without its query. `handler(request)` may be async and returns
//   - { status, body, headers }   body: a value sent as JSON, or a string sent as it stands
//   - { status, text, headers }   text sent as it stands (an answer that is not JSON)
//   - any other value: sent as JSON with status 200
// A later route for the same method and path replaces the earlier one. `routeOnce` answers
// once and then falls back to what was there before.
//
// Every request is recorded, preflights included, in arrival order:
//   { method, path, query (URLSearchParams), headers (lower-case names), text, body (the JSON
//     body parsed, or null), at (Date.now()) }
// `requests` is the list; `requestsTo(method, path)` the ones to one route; `waitForRequest`
// waits for the first request (from `since`, an index into `requests`) a predicate accepts.
import http from 'node:http';

/** The service's error object, as its clients read it. */
export function gatewayError(status, message, code = undefined) {
  return { status, body: { error: code ? { message, code } : { message } } };
}

export async function startStandInGateway() {
  const routes = [];
  const requests = [];
  const waiters = new Set();

  function find(method, path) {
    const matching = routes.filter((r) => (typeof r.path === 'string' ? r.path === path : r.path.test(path)));
    return { route: matching.findLast((r) => r.method === method), pathKnown: matching.length > 0 };
  }

  function corsHeaders(req) {
    const origin = req.headers.origin;
    return origin ? { 'access-control-allow-origin': origin, vary: 'Origin' } : {};
  }

  function send(res, req, status, payload, extraHeaders = {}) {
    const text = typeof payload === 'string' ? payload : JSON.stringify(payload);
    res.writeHead(status, {
      'content-type': 'application/json; charset=utf-8',
      'cache-control': 'no-store',
      ...corsHeaders(req),
      ...extraHeaders,
    });
    res.end(text);
  }

  async function answer(req, res, record) {
    const preflight = req.method === 'OPTIONS' && req.headers['access-control-request-method'];
    if (preflight) {
      res.writeHead(204, {
        ...corsHeaders(req),
        'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
        'access-control-allow-headers': req.headers['access-control-request-headers'] ?? '',
        'access-control-max-age': '600',
      });
      res.end();
      return;
    }
    const { route, pathKnown } = find(req.method, record.path);
    if (!route) {
      const [status, code] = pathKnown ? [405, 'method_not_allowed'] : [404, 'not_found'];
      const { body } = gatewayError(status, `No route for ${req.method} ${record.path}.`, code);
      send(res, req, status, body);
      return;
    }
    if (route.once) routes.splice(routes.indexOf(route), 1);
    let result;
    try {
      result = await route.handler(record);
    } catch (error) {
      const { body } = gatewayError(500, `The stand-in's handler failed: ${error?.message ?? error}`, 'internal_error');
      send(res, req, 500, body);
      return;
    }
    const shaped = result && typeof result === 'object' && ('status' in result || 'text' in result);
    if (!shaped) return send(res, req, 200, result ?? null);
    const payload = 'text' in result ? String(result.text) : (result.body ?? null);
    send(res, req, result.status ?? 200, payload, result.headers ?? {});
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const url = new URL(req.url, 'http://stand-in');
      const text = Buffer.concat(chunks).toString('utf8');
      let body = null;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = null;
      }
      const record = {
        method: req.method,
        path: url.pathname,
        query: url.searchParams,
        headers: { ...req.headers },
        text,
        body,
        at: Date.now(),
      };
      requests.push(record);
      for (const w of [...waiters]) w.check();
      answer(req, res, record).catch((error) => {
        if (!res.headersSent) send(res, req, 500, gatewayError(500, String(error), 'internal_error').body);
      });
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const url = `http://127.0.0.1:${server.address().port}`;

  const gateway = {
    url,
    requests,
    route(method, path, handler) {
      routes.push({ method: method.toUpperCase(), path, handler });
      return gateway;
    },
    routeOnce(method, path, handler) {
      routes.push({ method: method.toUpperCase(), path, handler, once: true });
      return gateway;
    },
    requestsTo(method, path) {
      return requests.filter((r) => r.method === method.toUpperCase() && (typeof path === 'string' ? r.path === path : path.test(r.path)));
    },
    /** The first request from index `since` on that `accept(request)` takes. */
    waitForRequest(accept, { since = 0, timeout = 15000 } = {}) {
      return new Promise((resolve, reject) => {
        const waiter = {
          check() {
            const found = requests.slice(since).find(accept);
            if (!found) return;
            waiters.delete(waiter);
            clearTimeout(timer);
            resolve(found);
          },
        };
        const timer = setTimeout(() => {
          waiters.delete(waiter);
          const seen = requests.map((r) => `${r.method} ${r.path}`).join(', ') || 'none';
          reject(new Error(`the stand-in gateway saw no such request within ${timeout} ms (saw: ${seen})`));
        }, timeout);
        waiters.add(waiter);
        waiter.check();
      });
    },
    close() {
      for (const w of waiters) w.check();
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
  return gateway;
}
