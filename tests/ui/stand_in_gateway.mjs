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
//
// The text endpoint speaks the Responses API through the gateway's envelope: `scriptResponses`
// plays a model that answers the back end's requests turn by turn (function calls, then the
// final message), the way the API documents them.
import { startRecordingServer } from './stand_in_server.mjs';

/** The service's error object, as its clients read it. */
export function gatewayError(status, message, code = undefined) {
  return { status, body: { error: code ? { message, code } : { message } } };
}

export async function startStandInGateway() {
  const routes = [];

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

  const server = await startRecordingServer('stand-in gateway', answer, (req, res, error) =>
    send(res, req, 500, gatewayError(500, String(error), 'internal_error').body),
  );

  const gateway = {
    url: server.url,
    requests: server.requests,
    requestsTo: server.requestsTo,
    waitForRequest: server.waitForRequest,
    close: server.close,
    route(method, path, handler) {
      routes.push({ method: method.toUpperCase(), path, handler });
      return gateway;
    },
    routeOnce(method, path, handler) {
      routes.push({ method: method.toUpperCase(), path, handler, once: true });
      return gateway;
    },
  };
  return gateway;
}

// ---- the Responses API behind the text endpoint ---------------------------------------------------

/** The path of the gateway's text endpoint, which passes the envelope's body to the Responses API. */
export const TEXT_PATH = '/v1/ai/responses/raw';

let itemNumber = 0;
const itemId = (prefix) => `${prefix}_${(++itemNumber).toString(16).padStart(8, '0')}`;

/**
 * A Responses object as the API answers it, its output items in the order a model writes them:
 * a reasoning item, a preamble message (phase "commentary") when there is one, the function
 * calls, and the final message (phase "final_answer") when there is text.
 *   calls: [{ name, arguments (object), callId? }]
 */
export function responsesObject({ id, model = 'gpt-5.5-2026-01-01', text = '', commentary = '', calls = [] }) {
  const message = (phase, t) => ({
    type: 'message',
    id: itemId('msg'),
    status: 'completed',
    role: 'assistant',
    phase,
    content: [{ type: 'output_text', text: t, annotations: [] }],
  });
  const output = [{ type: 'reasoning', id: itemId('rs'), summary: [{ type: 'summary_text', text: 'Weighing the question.' }] }];
  if (commentary) output.push(message('commentary', commentary));
  for (const call of calls)
    output.push({
      type: 'function_call',
      id: itemId('fc'),
      call_id: call.callId ?? itemId('call'),
      name: call.name,
      arguments: JSON.stringify(call.arguments ?? {}),
      status: 'completed',
    });
  if (text) output.push(message('final_answer', text));
  return {
    id,
    object: 'response',
    created_at: Math.floor(Date.now() / 1000),
    status: 'completed',
    error: null,
    incomplete_details: null,
    model,
    output,
    parallel_tool_calls: false,
    usage: {
      input_tokens: 120,
      input_tokens_details: { cached_tokens: 0 },
      output_tokens: 40,
      output_tokens_details: { reasoning_tokens: 12 },
      total_tokens: 160,
    },
  };
}

/** The API's error object with its status, as the gateway passes it on. */
export function responsesError(status, message, { type = 'invalid_request_error', code = null, param = null } = {}) {
  return { status, body: { error: { message, type, param, code } } };
}

/**
 * A model behind the text endpoint. Each request takes the next of `turns`, in order:
 *   { calls, text, commentary }   answered as `responsesObject` shapes it
 *   { error: { status, message, type, code } }   answered as the API's error
 *   { hold: Promise, ... }   answered once the promise settles (to look at the page meanwhile)
 * As the API does, a request that names a `previous_response_id` this model never gave, or
 * that leaves one of that response's function calls without its `function_call_output`, is
 * answered 400. `requests()` lists the envelopes received; `left()` the turns not yet used.
 */
export function scriptResponses(gateway, turns) {
  const queue = [...turns];
  const given = new Map(); // response id -> call ids it asked for
  const seen = [];
  let number = 0;
  gateway.route('POST', TEXT_PATH, async (request) => {
    seen.push(request.body);
    const body = request.body?.input?.body ?? {};
    const previous = body.previous_response_id;
    if (previous !== undefined && previous !== null) {
      if (!given.has(previous))
        return responsesError(400, `Previous response with id '${previous}' not found.`, { code: 'previous_response_not_found', param: 'previous_response_id' });
      const answered = new Set((Array.isArray(body.input) ? body.input : []).filter((i) => i?.type === 'function_call_output').map((i) => i.call_id));
      const open = given.get(previous).filter((id) => !answered.has(id));
      if (open.length) return responsesError(400, `No tool output found for function call ${open[0]}.`, { param: 'input' });
    }
    const turn = queue.shift();
    if (!turn) return responsesError(500, 'The scripted model has no more answers.', { type: 'server_error', code: 'server_error' });
    if (turn.hold) await turn.hold;
    if (turn.error) return responsesError(turn.error.status, turn.error.message, turn.error);
    const id = `resp_${++number}`;
    const response = responsesObject({ id, ...turn });
    given.set(id, response.output.filter((o) => o.type === 'function_call').map((o) => o.call_id));
    return {
      id: `gw_${number}`,
      response,
      usage: { inputTokens: response.usage.input_tokens, outputTokens: response.usage.output_tokens, cachedInputTokens: 0 },
    };
  });
  return { requests: () => seen, left: () => queue.length };
}
