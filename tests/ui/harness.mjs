// Shared set-up of the browser tests and the screenshot script: a test host with its own HOME,
// a headless Chromium, and pages that carry the stand-in for the shell's bridge.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(process.env.VOZ_UI_DIR ?? path.join(here, '../../ui'));
const requireUi = createRequire(path.join(uiDir, 'package.json'));
const { chromium } = requireUi('playwright-core');
const bridgeScript = path.join(here, 'bridge_init.js');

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

/**
 * A scratch folder with a HOME, a test host serving it and a browser. `prepare(home)` runs
 * before the host starts (to lay out preferences or books); `settings` are the interface's
 * public settings (startHost).
 */
export async function startSession({ prepare, browser = true, settings = {} } = {}) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'voz-ui-test-'));
  const home = path.join(scratch, 'home');
  mkdirSync(path.join(home, '.config', 'com.tovrel.vozododer'), { recursive: true });
  if (prepare) await prepare(home);
  const { child, url } = await startHost(home, settings);
  const context = !browser
    ? null
    : await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: process.env.VOZ_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 820 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
      '--lang=en-US',
    ],
  });
  const session = {
    scratch,
    home,
    baseUrl: url,
    context,
    host: child,
    async close() {
      await context?.close().catch(() => {});
      child.kill('SIGTERM');
      rmSync(scratch, { recursive: true, force: true });
    },
    /** Sends an event as the back end would. */
    async emit(event, payload = null) {
      const response = await fetch(`${url}/__test/emit`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ event, payload }),
      });
      assert.deepEqual(await response.json(), { ok: true, value: null });
    },
    /** Calls a back-end command directly, as the page would. */
    async invoke(command, args = {}) {
      const response = await fetch(`${url}/__bridge/invoke`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ command, args }),
      });
      const answer = await response.json();
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
    /** A page that records uncaught script errors; with the bridge unless told otherwise. */
    async openPage({ bridge = true, init = null } = {}) {
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', (error) => page.errors.push(error));
      if (init) await page.addInitScript(init.fn, init.arg);
      if (bridge) await page.addInitScript({ path: bridgeScript });
      await page.goto(`${url}/`);
      return page;
    },
  };
  return session;
}

/** Closes a page and fails on any script error it saw. */
export async function closePage(page) {
  const errors = page.errors.map(String);
  await page.close();
  assert.deepEqual(errors, []);
}

/**
 * Runs the accessibility check on the page as it stands (or on the part `include` selects);
 * fails on any violation.
 */
export async function checkAccessibility(page, label, include = null) {
  const { default: AxeBuilder } = await import(requireUi.resolve('@axe-core/playwright'));
  const builder = new AxeBuilder({ page });
  if (include) builder.include(include);
  const results = await builder.analyze();
  const found = results.violations.map(
    (v) => `${v.id} (${v.impact}): ${v.help} — ${v.nodes.map((n) => `${n.target.join(' ')} ${n.html.slice(0, 160)}`).slice(0, 3).join(', ')}`,
  );
  assert.deepEqual(found, [], `accessibility of ${label}`);
}
