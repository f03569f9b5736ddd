// The interface in a real browser (Chromium through Playwright), served from the embedded
// table by vozododer-test-host and talking to the real command table.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = process.env.VOZ_UI_DIR ?? path.resolve(here, '../../ui');
const hostBinary = process.env.VOZ_TEST_HOST;
const chromiumPath = process.env.VOZ_CHROMIUM ?? '/usr/bin/chromium';
const { chromium } = createRequire(path.join(uiDir, 'package.json'))('playwright-core');
const bridgeScript = path.join(here, 'bridge_init.js');

const MENU_EVENTS = [
  'vozododer:new-book',
  'vozododer:open-book',
  'vozododer:open-previous',
  'vozododer:import-book-archive',
  'vozododer:export-book-archive',
  'vozododer:rebuild-index',
];

let scratch;
let host;
let baseUrl;
let context;

function startHost(home) {
  assert.ok(hostBinary, 'VOZ_TEST_HOST must name the vozododer-test-host executable');
  const env = { ...process.env, HOME: home };
  delete env.XDG_CONFIG_HOME;
  const child = spawn(hostBinary, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`test host ended early (${code})`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) resolve({ child, url: m[1] });
    });
  });
}

async function emit(event, payload = null) {
  const response = await fetch(`${baseUrl}/__test/emit`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ event, payload }),
  });
  assert.deepEqual(await response.json(), { ok: true, value: null });
}

// A page that fails the test on any uncaught script error.
async function openPage({ bridge, userAgent, platform } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error));
  if (userAgent !== undefined || platform !== undefined) {
    await page.addInitScript(
      ([ua, pf]) => {
        if (ua !== null) Object.defineProperty(navigator, 'userAgent', { get: () => ua });
        if (pf !== null) Object.defineProperty(navigator, 'platform', { get: () => pf });
      },
      [userAgent ?? null, platform ?? null],
    );
  }
  if (bridge) await page.addInitScript({ path: bridgeScript });
  await page.goto(`${baseUrl}/`);
  return page;
}

async function closePage(page) {
  const errors = page.errors;
  await page.close();
  assert.deepEqual(errors.map(String), []);
}

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'voz-ui-test-'));
  const home = path.join(scratch, 'home');
  // Preferences the back end must read from this HOME, so the page can only show them by
  // reaching the real command.
  const configDir = path.join(home, '.config', 'com.tovrel.vozododer');
  mkdirSync(configDir, { recursive: true });
  writeFileSync(
    path.join(configDir, 'editor-preferences.json'),
    JSON.stringify({ documentFontFamily: 'Garamond', documentFontSizePx: 21, spellcheckEnabled: false }),
  );
  ({ child: host, url: baseUrl } = await startHost(home));
  host.removeAllListeners('exit');
  context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
});

after(async () => {
  await context?.close();
  host?.kill('SIGTERM');
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe('with the shell bridge', () => {
  test('the page loads from the table and shows the preferences read by the back end', async () => {
    const page = await openPage({ bridge: true });
    await page.locator('#pref-font').filter({ hasText: 'Garamond' }).waitFor();
    assert.equal(await page.title(), 'Vozododer');
    assert.equal(await page.textContent('#pref-size'), '21px');
    assert.equal(await page.textContent('#pref-spellcheck'), 'off');
    // a field the file left out comes from the back end's defaults
    assert.equal(await page.textContent('#pref-provider'), 'openai');
    assert.equal(await page.textContent('#environment-kind'), 'native');
    await page.locator('#app-version').filter({ hasText: 'Version 2026.5.11-2' }).waitFor();
    await closePage(page);
  });

  test('every menu event sent by the back end reaches the page', async () => {
    const page = await openPage({ bridge: true });
    await page.locator('main[data-listening="true"]').waitFor();
    for (const event of MENU_EVENTS) {
      await emit(event);
      await page.locator('#last-event').filter({ hasText: new RegExp(`^${event}$`) }).waitFor();
    }
    // an event the page does not listen to changes nothing
    await emit('vozododer:unknown-menu-item');
    await emit(MENU_EVENTS[0]);
    await page.locator('#last-event').filter({ hasText: new RegExp(`^${MENU_EVENTS[0]}$`) }).waitFor();
    await closePage(page);
  });

  test('refused shell operations and failing commands reject with their text and the page goes on', async () => {
    const page = await openPage({ bridge: true });
    await page.locator('main[data-listening="true"]').waitFor();
    const outcomes = await page.evaluate(async () => {
      const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
      const bridge = window.__VOZODODER__;
      return {
        refused: await settle(bridge.shell('window.close')),
        unknownCommand: await settle(bridge.invoke('no_such_command', {})),
        badArgs: await settle(bridge.invoke('save_editor_preferences', {})),
        version: await settle(bridge.shell('app.version')),
      };
    });
    assert.equal(typeof outcomes.refused.error, 'string');
    assert.match(outcomes.refused.error, /window\.close/);
    assert.equal(outcomes.unknownCommand.error, 'Command no_such_command not found');
    assert.match(outcomes.badArgs.error, /save_editor_preferences/);
    assert.match(outcomes.badArgs.error, /preferences/);
    assert.deepEqual(outcomes.version, { value: '26.5.11-2' });
    // still connected both ways
    await emit('vozododer:rebuild-index');
    await page.locator('#last-event').filter({ hasText: 'vozododer:rebuild-index' }).waitFor();
    const prefs = await page.evaluate(() => window.__VOZODODER__.invoke('get_editor_preferences'));
    assert.equal(prefs.documentFontFamily, 'Garamond');
    await closePage(page);
  });
});

describe('under the content-security policy', () => {
  test('the page runs whole under the policy the shell sends, and script it did not ship is refused', async () => {
    const response = await fetch(`${baseUrl}/`);
    const policy = response.headers.get('content-security-policy') ?? '';
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/=]+'/);
    assert.match(policy, /object-src 'none'/);
    assert.equal(response.headers.get('x-content-type-options'), 'nosniff');

    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(error));
    await page.addInitScript(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
    });
    await page.addInitScript({ path: bridgeScript });
    await page.goto(`${baseUrl}/`);
    // the start-up script ran (by its hash) and the page reached the back end
    await page.locator('#pref-font').filter({ hasText: 'Garamond' }).waitFor();
    await page.locator('main[data-listening="true"]').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__violations), []);

    const attempts = await page.evaluate(async () => {
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(inline);
      const remote = document.createElement('script');
      remote.src = 'https://example.invalid/x.js';
      document.head.appendChild(remote);
      await new Promise((r) => setTimeout(r, 200));
      return { inlineRan: window.__inlineRan === true, violations: window.__violations };
    });
    assert.equal(attempts.inlineRan, false);
    assert.ok(attempts.violations.some((v) => v.startsWith('script-src')), attempts.violations.join(', '));
    await closePage(page);
  });
});

describe('without the shell bridge', () => {
  test('the page runs in browser mode and the desktop-only wrappers fail with their texts', async () => {
    const page = await openPage({ bridge: false });
    await page.locator('#environment-kind').filter({ hasText: 'browser' }).waitFor();
    await page
      .locator('#editor-preferences-error')
      .filter({ hasText: 'get_editor_preferences is only available in the native desktop app for now.' })
      .waitFor();
    const cases = [
      ['#open-dialog', 'Folder and file pickers are only available in the native desktop app.'],
      ['#save-dialog', 'Save dialogs are only available in the native desktop app.'],
      ['#reveal', 'Reveal in Finder or Explorer is only available in the native desktop app.'],
    ];
    for (const [button, text] of cases) {
      await page.click(button);
      await page.locator('#status').filter({ hasText: text }).waitFor();
    }
    // no events can arrive and the version is the interface's own
    assert.equal(await page.textContent('#last-event'), 'none');
    assert.equal(await page.textContent('#app-version'), 'Version 2026.5.11-2');
    assert.equal(await page.locator('main[data-listening="true"]').count(), 1);
    await closePage(page);
  });

  test('the platform follows the user agent and platform texts', async () => {
    const cases = [
      ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', 'MacIntel', 'macos'],
      ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'Win32', 'windows'],
      ['Mozilla/5.0 (X11; FreeBSD amd64) AppleWebKit/537.36', 'FreeBSD amd64', 'linux'],
      ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', 'linux'],
      // "mac" wins over everything, even inside another word of the platform text
      ['Mozilla/5.0 (Windows NT 10.0)', 'MacIntel', 'macos'],
      ['Mozilla/5.0 (compatible; Robot/1.0)', '', 'other'],
    ];
    for (const [userAgent, platform, expected] of cases) {
      const page = await openPage({ bridge: false, userAgent, platform });
      await page.locator('#platform').filter({ hasText: new RegExp(`^${expected}$`) }).waitFor({ timeout: 5000 });
      await closePage(page);
    }
  });
});
