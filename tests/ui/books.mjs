// Books laid out for the browser tests: a session opened on a book written into a test HOME,
// the library's book opened in the page, the page's native dialogs answered by script, and
// small pictures made on the spot.
import { deflateSync } from 'node:zlib';
import { startSession } from './harness.mjs';
import { writeBook } from './shared.mjs';

/** A test body run with a session whose HOME holds one book; `settings` as startSession takes them. */
export function withBook(slug, files, body, { settings = {} } = {}) {
  return async (t) => {
    let folder = '';
    const session = await startSession({
      settings: typeof settings === 'function' ? await settings() : settings,
      prepare(home) {
        folder = writeBook(home, slug, files);
      },
    });
    try {
      await body(session, folder, t);
    } finally {
      await session.close();
    }
  };
}

/** Opens the library's book of that title and waits until it shows its overview (book.md). */
export async function openBook(page, title) {
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.locator('[data-library-book]').filter({ hasText: title }).first().click();
  await page.locator('[data-section-header="Manuscript"]').waitFor();
  await page.locator('[data-document-path]').filter({ hasText: /^book\.md$/ }).waitFor();
  return controls;
}

/**
 * Answers the page's native file dialogs from a queue (each answer a path or null), and records
 * the shell operations it asks for; `opened` lists what the system opener was asked to open.
 */
export async function scriptDialogs(page) {
  await page.evaluate(() => {
    const bridge = window.__VOZODODER__;
    const shell = bridge.shell;
    window.__dialogAnswers = [];
    window.__dialogs = [];
    window.__opened = [];
    bridge.shell = (operation, args) => {
      if (operation === 'dialog.open') {
        window.__dialogs.push(args);
        return Promise.resolve(window.__dialogAnswers.length ? window.__dialogAnswers.shift() : null);
      }
      if (operation === 'opener.open_path' || operation === 'opener.reveal_item_in_dir') {
        window.__opened.push({ operation, path: args?.path });
        return Promise.resolve(null);
      }
      return shell(operation, args);
    };
  });
  return {
    answer: (...paths) => page.evaluate((list) => window.__dialogAnswers.push(...list), paths),
    asked: () => page.evaluate(() => window.__dialogs),
    opened: () => page.evaluate(() => window.__opened),
  };
}

/**
 * Picks an option of a select of the component kit, found by its data-select name, and waits
 * for its list to close (it stays in the page, outside the view's landmarks, until then).
 */
export async function choose(page, select, option) {
  await page.locator(`[data-select="${select}"]`).click();
  await page.getByRole('option', { name: option, exact: true }).click();
  await page.getByRole('listbox').waitFor({ state: 'detached' });
}

/**
 * Records the page's back-end calls, each with its time on the page's clock (`at`);
 * `calls(page, command)` lists those of one command.
 */
export async function recordCalls(page) {
  await page.evaluate(() => {
    const bridge = window.__VOZODODER__;
    const invoke = bridge.invoke;
    window.__calls = [];
    bridge.invoke = (command, args) => {
      window.__calls.push({ command, args, at: performance.now() });
      return invoke(command, args);
    };
  });
}

export const calls = (page, command) => page.evaluate((c) => window.__calls.filter((x) => x.command === c), command);

/** A one-pixel PNG (a file the image commands accept). */
export const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** An RGB PNG of `width` x `height` whose pixel at (x, y) is `pixel(x, y)` ([r, g, b]). */
export function png(width, height, pixel) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = [0];
    for (let x = 0; x < width; x++) row.push(...pixel(x, y));
    rows.push(Buffer.from(row));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}
