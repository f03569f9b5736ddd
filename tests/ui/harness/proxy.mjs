// A same-origin proxy in front of the test host: the page loads from it, so the harness can give
// every engine the same start (WebDriver has no hook that runs script before a page's own).
// It passes every request through to the host unchanged, records the page's requests, and
// inserts into each HTML page one script of its own origin, /__harness/page.js: the harness's
// in-page part, then the page's init scripts, then the stand-in for the shell's bridge. The
// page's content-security policy is passed on as it came: the script is of the page's origin.
import http from 'node:http';

/**
 * Starts the proxy for the host at `hostUrl`. `pageScript()` gives the text of
 * /__harness/page.js for the page loading; `onError(token, text)` takes what a page reports;
 * `onRequest(record)` sees every request passed through. /__harness/blank is an empty page.
 */
export async function startProxy(hostUrl, { pageScript, onError, onRequest }) {
  const host = new URL(hostUrl);
  const server = http.createServer((req, res) => {
    if (req.url === '/__harness/blank') {
      // an empty page of the page's origin, for tests of the harness itself
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end(insertPageScript('<!doctype html><html lang="en"><head><meta charset="utf-8"><title>blank</title></head><body></body></html>'));
      return;
    }
    if (req.url === '/__harness/page.js') {
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8', 'cache-control': 'no-store' });
      res.end(pageScript());
      return;
    }
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      if (req.url === '/__harness/error' && req.method === 'POST') {
        try {
          const { token, text } = JSON.parse(body.toString('utf8'));
          onError(token, text);
        } catch {
          // not from the harness's script
        }
        res.writeHead(204).end();
        return;
      }
      onRequest?.({ method: req.method, url: req.url, body: body.toString('utf8') });
      const headers = { ...req.headers, host: host.host };
      delete headers['accept-encoding'];
      const upstream = http.request(
        { host: host.hostname, port: host.port, method: req.method, path: req.url, headers },
        (answer) => {
          const type = answer.headers['content-type'] ?? '';
          if (!type.startsWith('text/html')) {
            res.writeHead(answer.statusCode, answer.headers);
            answer.pipe(res);
            return;
          }
          const parts = [];
          answer.on('data', (c) => parts.push(c));
          answer.on('end', () => {
            const html = insertPageScript(Buffer.concat(parts).toString('utf8'));
            const out = { ...answer.headers, 'content-length': Buffer.byteLength(html) };
            delete out['transfer-encoding'];
            res.writeHead(answer.statusCode, out);
            res.end(html);
          });
        },
      );
      upstream.on('error', (error) => {
        if (!res.headersSent) res.writeHead(502, { 'content-type': 'text/plain' });
        res.end(`the test host did not answer: ${error.message}`);
      });
      upstream.end(body);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

const TAG = '<script src="/__harness/page.js"></script>';

function insertPageScript(html) {
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (head) return html.slice(0, head.index + head[0].length) + TAG + html.slice(head.index + head[0].length);
  return TAG + html;
}
