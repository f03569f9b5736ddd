// A stand-in of a web host that serves pictures, on loopback, for the tests that check that the
// page never fetches a picture it must not: the page's policy lets https pictures load, so the
// host is named by an https address. It records every connection a browser opens to it and
// closes it at once (the browser's attempt then ends in an error, which a page can wait for).
//
//   const host = await startStandInImageHost();
//   ... a reply names `${host.url}/live.png` ...
//   await assertNeverFetched(page, host);
//   await host.close();
import assert from 'node:assert/strict';
import net from 'node:net';

export async function startStandInImageHost() {
  let connections = 0;
  const sockets = new Set();
  const server = net.createServer((socket) => {
    connections++;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    socket.destroy();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    url: `https://127.0.0.1:${server.address().port}`,
    /** How many connections browsers opened to the host. */
    connections: () => connections,
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

/**
 * Fails when the page has opened a connection to `host`. A picture of another stand-in host is
 * loaded first, after what the page shows now: once that attempt is over, a fetch the page began
 * before it has reached its host too.
 */
export async function assertNeverFetched(page, host) {
  const later = await startStandInImageHost();
  try {
    await page.evaluate(
      (url) =>
        new Promise((done) => {
          const picture = new Image();
          picture.onload = picture.onerror = () => done();
          picture.src = url;
        }),
      `${later.url}/later.png`,
    );
    assert.ok(later.connections() > 0, 'the page loads a picture it is told to');
    assert.equal(host.connections(), 0, 'the page opened a connection to a host named by a picture it must not fetch');
  } finally {
    await later.close();
  }
}
