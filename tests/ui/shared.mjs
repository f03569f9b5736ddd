// Small steps the browser tests share: a book laid out in a test HOME, a check retried until the
// back end has written, and the question which commands the command table holds yet.
import { after, before } from 'node:test';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startSession } from './harness.mjs';

/** The library folder under a test HOME. */
export const booksFolder = (home) => path.join(home, 'Documents', 'Vozododer');

/** Writes `files` (relative path -> text or bytes) as a book of the library; returns its folder. */
export function writeBook(home, slug, files) {
  const folder = path.join(booksFolder(home), slug);
  for (const [relative, content] of Object.entries(files)) {
    const file = path.join(folder, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, content);
  }
  return folder;
}

/** A chapter's file: its frontmatter (with `extra` lines ending in a newline) and its body. */
export const chapter = (title, order, body, extra = '') =>
  `---\ntitle: ${title}\nunit_type: chapter\norder: ${order}\ninclude_in_manuscript: true\n${extra}---\n\n${body}`;

/**
 * Stores an "@awk" mark on the first appearance of `words` in a document of the book, through the
 * back end as the page stores one: its place given in offsets of the body after the frontmatter.
 */
export function markWords(session, projectPath, documentPath, words) {
  const text = readFileSync(path.join(projectPath, documentPath), 'utf8');
  const close = text.startsWith('---') ? text.indexOf('\n---', 3) : -1;
  const body = close < 0 ? text : text.slice(close + 4).replace(/^\r?\n/, '');
  const at = body.indexOf(words);
  if (at < 0) throw new Error(`"${words}" is not in ${documentPath}`);
  const end = at + words.length;
  return session.invoke('create_prose_annotation', {
    request: {
      projectPath,
      documentPath,
      mark: 'awk',
      label: 'Awkward phrasing',
      comment: '',
      selectedTextSnapshot: words,
      anchorStart: at,
      anchorEnd: end,
      prefixText: body.slice(Math.max(0, at - 80), at),
      suffixText: body.slice(end, end + 80),
    },
  });
}

/**
 * A page init (`openPage({ init })`) that puts `wrap(invoke)` in place of the bridge's invoke as
 * soon as the page has its bridge, before the page's own scripts call it. `wrap` runs in the
 * page: it may use only its argument and the page's globals.
 */
export const wrapInvoke = (wrap) => ({ content: `(${installInvokeWrap})(${wrap});` });

// Several wraps may be installed on one page: each is kept, and the first installed is the
// innermost, the nearest to the bridge.
function installInvokeWrap(wrap) {
  const first = window.__invokeWraps === undefined;
  const wraps = (window.__invokeWraps ??= []);
  wraps.push(wrap);
  if (!first) return;
  let bridge;
  Object.defineProperty(window, '__VOZODODER__', {
    configurable: true,
    get: () => bridge,
    set(value) {
      bridge = value;
      value.invoke = wraps.reduce((invoke, each) => each(invoke), value.invoke);
    },
  });
}

/**
 * Holds the answer of the next call of a command the test names (`__hold`) until `__release`;
 * `__released` counts the held answers handed back, `__inFlight` the calls not yet answered.
 */
export const HOLD_ANSWER = wrapInvoke((invoke) => {
  const held = new Set();
  const waiting = [];
  window.__hold = (command) => held.add(command);
  window.__holding = () => waiting.length;
  window.__release = () => waiting.splice(0).forEach((go) => go());
  window.__released = 0;
  window.__inFlight = 0;
  return async (command, args) => {
    window.__inFlight++;
    try {
      if (!held.delete(command)) return await invoke(command, args);
      const answer = await invoke(command, args);
      await new Promise((go) => waiting.push(go));
      window.__released++;
      return answer;
    } finally {
      window.__inFlight--;
    }
  };
});

/** Clicks `target` with the answer to the next `command` held (HOLD_ANSWER); waits until it is asked. */
export async function clickHolding(page, command, target) {
  await page.evaluate((c) => window.__hold(c), command);
  await target.click();
  await page.waitForFunction(() => window.__holding() === 1);
}

/** Lets the held answers go and waits until they and all that follows them have been answered. */
export async function releaseAndSettle(page) {
  const before = await page.evaluate(() => window.__released);
  const held = await page.evaluate(() => window.__holding());
  await page.evaluate(() => window.__release());
  await page.waitForFunction((n) => window.__released >= n, before + held);
  await pageSettled(page);
}

/**
 * Waits (with HOLD_ANSWER) until the page has had no call in flight but the held ones for three
 * frames.
 */
export const pageSettled = (page) =>
  page.evaluate(
    () =>
      new Promise((done) => {
        let quiet = 0;
        const frame = () => {
          quiet = window.__inFlight === window.__holding() ? quiet + 1 : 0;
          if (quiet >= 3) done();
          else requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      }),
  );

/** Retries a check, plain or async, until it holds (the back end writes after the page has shown a change). */
export async function eventually(check, { tries = 200, every = 50 } = {}) {
  for (let i = 1; ; i++) {
    try {
      return await check();
    } catch (error) {
      if (i >= tries) throw error;
      await new Promise((resolve) => setTimeout(resolve, every));
    }
  }
}

/** The commands of `commands` that the command table of `session`'s host does not hold. */
export async function missingCommands(session, commands) {
  const absent = [];
  for (const command of commands) {
    try {
      await session.invoke(command, {});
    } catch (error) {
      if (/^Command \S+ not found$/.test(error.message)) absent.push(command);
    }
  }
  return absent;
}

/**
 * One host, started before the test file's tests and without a browser, that answers which
 * commands the command table holds. Call it at the top of a test file. `missing(commands)` lists
 * those not in the table; `needs(t, commands)` skips the test naming them, and is true when it did.
 */
export function commandProbe() {
  let probe;
  before(async () => {
    probe = await startSession({ browser: false });
  });
  after(async () => {
    await probe?.close();
  });

  const missing = (commands) => missingCommands(probe, commands);

  async function needs(t, commands) {
    const absent = await missing(commands);
    if (absent.length === 0) return false;
    t.skip(`waiting for the back-end commands ${absent.join(', ')}`);
    return true;
  }

  return { missing, needs };
}
