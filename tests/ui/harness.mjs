// Shared set-up of the browser tests, the screenshot script and the browser benchmarks: a test
// host with its own HOME, a browser, and pages that carry the stand-in for the shell's bridge.
//
// Engines: VOZ_UI_ENGINE=chromium (the default; Debian's Chromium through Playwright) or
// VOZ_UI_ENGINE=webkit (WebKitGTK: MiniBrowser through WebKitWebDriver, on an Xvfb display of
// its own). One browser serves every session of a test process; each session gets its own
// storage (a context in Chromium, its own origin in both) and each page its own tab or window.
//
//   node --test tests/ui/frame.test.mjs                       # Chromium
//   VOZ_UI_ENGINE=webkit node --test tests/ui/frame.test.mjs  # WebKitGTK
//   ctest -R '^ui_frame_(webkit_)?tests$'                      # both, as CI runs them
//
// The page loads through a same-origin proxy in front of the test host, which puts the harness's
// script at the top of every HTML page: the in-page part (harness/in_page.js), the page's init
// scripts, then the bridge stand-in (bridge_init.js).
//
// Page API (harness/page.mjs), the same in both engines, with Playwright's meaning:
//   page.goto(url) .reload() .url() .title() .close()
//   page.evaluate(fn, arg)              fn runs in the page; arg and result are JSON values
//   page.waitForFunction(fn, arg, {timeout})
//   page.locator(css) .getByRole(role, {name, exact, includeHidden, checked, selected,
//       expanded, pressed, disabled, level}) .getByText(text, {exact}) .getByLabel(text, {exact})
//       .getByPlaceholder() .getByTitle() .getByAltText() .getByTestId(id)
//     text or name: a string matches a part, case aside, white space collapsed; {exact: true}
//     the whole, case kept; a RegExp is tested on the whole text.
//   locator: the same finders, .filter({hasText, hasNotText, has, hasNot, visible}),
//       .nth(i) .first() .last() .count() .all() .allInnerTexts() .allTextContents()
//       .click({button, clickCount, position, modifiers, force, timeout}) .dblclick() .hover()
//       .fill(text) .clear() .press(key) .pressSequentially(text) .focus() .blur()
//       .check() .uncheck() .setChecked(b) .selectOption(values) .scrollIntoViewIfNeeded()
//       .dispatchEvent(type) .textContent() .innerText() .innerHTML() .getAttribute(name)
//       .inputValue() .isVisible() .isHidden() .isEnabled() .isDisabled() .isChecked()
//       .isEditable() .boundingBox() .evaluate(fn, arg) .evaluateAll(fn, arg)
//       .waitFor({state: 'visible' | 'attached' | 'hidden' | 'detached', timeout})
//     Actions and reads wait (30 s unless {timeout}) for exactly one element — more than one is
//     an error at once — and actions for it to be visible, enabled, steady and the one the
//     pointer would reach; then they act through the engine's real pointer and keys.
//   page.keyboard.press('Control+Home') .down(key) .up(key) .type(text, {delay}) .insertText()
//   page.mouse.move(x, y, {steps}) .down() .up() .click(x, y, {button, clickCount}) .dblclick()
//       .wheel(dx, dy)
//   page.screenshot({path})              the viewport, as a PNG
//   page.setViewportSize({width, height}) .viewportSize()   (1280 × 820 to begin with)
//   page.emulateMedia({colorScheme})     'dark', 'light' or null (WebKitGTK: for the page's
//                                        matchMedia only; see harness/webkit.mjs)
//   page.errors                          the page's uncaught errors and rejections, as text
//   page.requests                        {method, url, body} of what the page asked the host
//   page.engine                          'chromium' or 'webkit'
//   page.waitForTimeout(ms)              a plain pause, for scripts; tests wait for signals
// Not offered: routes, expect, tracing, frames, file choosers, page events.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ChromiumBrowser } from './harness/chromium.mjs';
import { Page } from './harness/page.mjs';
import { startProxy } from './harness/proxy.mjs';
import { colorSchemeShim, stop, WebKitBrowser } from './harness/webkit.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(process.env.VOZ_UI_DIR ?? path.join(here, '../../ui'));
const requireUi = createRequire(path.join(uiDir, 'package.json'));
const bridgeScript = path.join(here, 'bridge_init.js');

/** The engine this process drives: 'chromium' or 'webkit'. */
export const engine = process.env.VOZ_UI_ENGINE ?? 'chromium';
if (!['chromium', 'webkit'].includes(engine)) throw new Error(`VOZ_UI_ENGINE must be chromium or webkit, not ${engine}`);

export const VIEWPORT = { width: 1280, height: 820 };

export function hostBinary() {
  const fromEnv = process.env.VOZ_TEST_HOST;
  return fromEnv || path.resolve(here, '../../build/bin/vozododer-test-host');
}

// The interface's public settings a session may give the test host, by the host's options.
const SETTING_OPTIONS = {
  aiGatewayUrl: '--ai-gateway-url',
  authUrl: '--auth-url',
  authPublishableKey: '--auth-publishable-key',
  authConfirmUrl: '--auth-confirm-url',
};

/**
 * Starts the test host for `home`. `settings` are the interface's public settings it serves
 * ({aiGatewayUrl, authUrl, authPublishableKey, authConfirmUrl}; those left out are empty, whatever
 * the environment holds), with the page's policy allowing the two addresses among them.
 */
export function startHost(home, settings = {}) {
  const env = { ...process.env, HOME: home };
  delete env.XDG_CONFIG_HOME;
  const args = [];
  for (const [key, value] of Object.entries(settings)) {
    if (!(key in SETTING_OPTIONS)) throw new Error(`unknown public setting: ${key}`);
    args.push(SETTING_OPTIONS[key], String(value));
  }
  for (const name of Object.keys(env)) if (name.startsWith('PUBLIC_VOZODODER_')) delete env[name];
  const child = spawn(hostBinary(), args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`test host ended early (${code})`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        child.removeAllListeners('exit');
        resolve({ child, url: m[1] });
      }
    });
  });
}

// The in-page part with its libraries, bundled once per process.
let harnessSource = null;
function inPageSource() {
  if (!harnessSource) {
    const esbuild = requireUi('esbuild');
    const { outputFiles } = esbuild.buildSync({
      entryPoints: [path.join(here, 'harness/in_page.js')],
      bundle: true,
      format: 'iife',
      target: 'es2022',
      write: false,
      nodePaths: [path.join(uiDir, 'node_modules')],
      logLevel: 'silent',
    });
    harnessSource = outputFiles[0].text;
  }
  return harnessSource;
}

// One browser for every session of the process; ended when no session has used it for a moment.
let browserStarting = null;
let browserUsers = 0;
let idleTimer = null;

async function useBrowser() {
  clearTimeout(idleTimer);
  browserUsers++;
  if (!browserStarting) {
    const launch = engine === 'webkit' ? WebKitBrowser.launch(requireUi) : ChromiumBrowser.launch(requireUi);
    browserStarting = launch.catch((error) => {
      browserStarting = null;
      throw error;
    });
  }
  try {
    return await browserStarting;
  } catch (error) {
    browserUsers--;
    throw error;
  }
}

function leaveBrowser() {
  browserUsers--;
  if (browserUsers === 0) idleTimer = setTimeout(closeBrowser, 500);
}

/** Ends the process's browser now (scripts call it when done; tests leave it to the harness). */
export async function closeBrowser() {
  clearTimeout(idleTimer);
  const starting = browserStarting;
  browserStarting = null;
  if (starting) await (await starting.catch(() => null))?.close();
}

function initSource(init) {
  if (typeof init === 'function') return `(${init.toString()})();`;
  if (init.path) return readFileSync(init.path, 'utf8');
  if (init.content) return init.content;
  return `(${init.fn.toString()})(${init.arg === undefined ? '' : JSON.stringify(init.arg)});`;
}

// One script that cannot stop the next ones.
const guarded = (source) => `try {\n${source}\n} catch (error) { setTimeout(() => { throw error; }); }\n`;

/**
 * A scratch folder with a HOME, a test host serving it and a browser. `prepare(home)` runs
 * before the host starts (to lay out preferences or books); `settings` are the interface's
 * public settings (startHost); `browser: false` starts no browser.
 */
export async function startSession({ prepare, browser = true, settings = {} } = {}) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'voz-ui-test-'));
  const home = path.join(scratch, 'home');
  mkdirSync(path.join(home, '.config', 'com.tovrel.vozododer'), { recursive: true });
  if (prepare) await prepare(home);
  const { child, url: hostUrl } = await startHost(home, settings);

  const pages = new Map(); // token -> page
  let current = null; // the page opened last and still open: the one the host's requests are for
  let tokens = 0;
  const proxy = await startProxy(hostUrl, {
    pageScript: () => {
      if (!current) return guarded(inPageSource());
      const parts = [`window.__vozHarnessToken = ${JSON.stringify(current.token)};\n`, guarded(inPageSource())];
      if (engine === 'webkit') parts.push(guarded(colorSchemeShim(current._target.scheme)));
      for (const init of current.inits) parts.push(guarded(initSource(init)));
      if (current.bridge) parts.push(guarded(readFileSync(bridgeScript, 'utf8')));
      return parts.join('\n');
    },
    onError: (token, text) => pages.get(token)?.errors.push(text),
    onRequest: (record) => current?.requests.push(record),
  });

  let context = null;
  if (browser) {
    try {
      context = await (await useBrowser()).newContext({ viewport: VIEWPORT });
    } catch (error) {
      await proxy.close();
      await stop(child);
      rmSync(scratch, { recursive: true, force: true });
      throw error;
    }
  }
  let closed = false;

  const session = {
    scratch,
    home,
    /** The address the page loads from (the proxy); requests to it reach the host. */
    baseUrl: proxy.url,
    hostUrl,
    engine,
    host: child,
    async close() {
      if (closed) return;
      closed = true;
      for (const page of pages.values()) await page.close().catch(() => {});
      await context?.close();
      if (context) leaveBrowser();
      await proxy.close();
      // the host may still be writing into the book as it ends: remove its folders once it has gone
      await stop(child);
      rmSync(scratch, { recursive: true, force: true });
    },
    /** Sends an event as the back end would. */
    async emit(event, payload = null) {
      const response = await fetch(`${hostUrl}/__test/emit`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ event, payload }),
      });
      assert.deepEqual(await response.json(), { ok: true, value: null });
    },
    /** Calls a back-end command directly, as the page would. */
    async invoke(command, args = {}) {
      const response = await fetch(`${hostUrl}/__bridge/invoke`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ command, args }),
      });
      const answer = await response.json();
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
    /**
     * A page at the interface's entry, recording its uncaught errors; with the bridge unless
     * told otherwise. `init` (one or a list of {fn, arg}, {path}, {content} or a function) runs
     * in every document of the page before the page's own scripts. `url` opens another address
     * of the host (default "/").
     */
    async openPage({ bridge = true, init = [], url = '/' } = {}) {
      if (!context) throw new Error('this session has no browser');
      const target = await context.newTarget();
      const page = new Page(target, { engine, harnessSource: inPageSource(), viewport: VIEWPORT });
      page.token = `page-${++tokens}`;
      page.bridge = bridge;
      page.inits = Array.isArray(init) ? init : [init];
      pages.set(page.token, page);
      const previous = current;
      current = page;
      const close = page.close.bind(page);
      page.close = async () => {
        await close();
        pages.delete(page.token);
        if (current === page) current = [...pages.values()].at(-1) ?? null;
      };
      try {
        await page.goto(new URL(url, proxy.url).href);
      } catch (error) {
        await page.close();
        current = previous;
        throw error;
      }
      return page;
    },
  };
  return session;
}

/** Closes a page and fails on any script error it saw. */
export async function closePage(page) {
  await page.flushErrors();
  const errors = page.errors.map(String);
  await page.close();
  assert.deepEqual(errors, []);
}

/**
 * Runs the accessibility check (axe-core) on the page as it stands, or on the part the CSS
 * selector `include` picks; fails on any violation.
 */
export async function checkAccessibility(page, label, include = null) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    const { source } = requireUi('axe-core');
    await page.evaluate(`(() => { ${source}\n; return true; })()`);
  }
  const violations = await page.evaluate(
    async (context) => {
      const results = await window.axe.run(context ?? document, { resultTypes: ['violations'] });
      return results.violations.map((v) => ({
        id: v.id,
        impact: v.impact,
        help: v.help,
        nodes: v.nodes.map((n) => `${n.target.join(' ')} ${n.html.slice(0, 160)}`),
      }));
    },
    include,
  );
  const found = violations.map((v) => `${v.id} (${v.impact}): ${v.help} — ${v.nodes.slice(0, 3).join(', ')}`);
  assert.deepEqual(found, [], `accessibility of ${label}`);
}

/**
 * Test options that skip a test in WebKitGTK only, saying what it waits for: a fault of the
 * interface in that engine that is being mended elsewhere. The test still runs in Chromium.
 *   test('name', waitsInWebKit('what fails there, and whose work mends it'), async () => {...})
 */
export function waitsInWebKit(reason) {
  return { skip: engine === 'webkit' ? `waits in WebKitGTK: ${reason}` : false };
}
