// The interface in a real browser (Chromium through Playwright), served from the embedded
// table by vozododer-test-host and talking to the real command table: start-up, the bridge,
// the back end's events and the page outside the desktop shell.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { closePage, startSession } from './harness.mjs';

const MENU_EVENTS = [
  'vozododer:new-book',
  'vozododer:open-book',
  'vozododer:open-previous',
  'vozododer:import-book-archive',
  'vozododer:export-book-archive',
  'vozododer:rebuild-index',
];

let session;

before(async () => {
  session = await startSession({
    // Preferences the back end must read from this HOME, so the page can only follow them by
    // reaching the real command.
    prepare(home) {
      writeFileSync(
        path.join(home, '.config', 'com.tovrel.vozododer', 'editor-preferences.json'),
        JSON.stringify({ documentFontFamily: 'Garamond', documentFontSizePx: 21, spellcheckEnabled: false }),
      );
    },
  });
});

after(async () => {
  await session?.close();
});

const rootProperty = (page, name) =>
  page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

describe('with the shell bridge', () => {
  test('the page loads from the table and follows the preferences read by the back end', async () => {
    const page = await session.openPage();
    await page.waitForFunction(() =>
      document.documentElement.style.getPropertyValue('--vozododer-document-font-family').startsWith('Garamond'),
    );
    assert.equal(await page.title(), 'Vozododer');
    assert.equal(await rootProperty(page, '--vozododer-document-font-size'), '21px');
    // a field the file left out comes from the back end's defaults
    assert.equal(await rootProperty(page, '--vozododer-document-font-weight'), '400');
    assert.equal(await page.locator('[data-environment]').getAttribute('data-environment'), 'native');
    await closePage(page);
  });

  test('every menu event sent by the back end reaches the page and runs its action', async () => {
    const page = await session.openPage();
    const root = page.locator('[data-listening="true"]');
    await root.waitFor();
    const status = page.locator('#status');
    const expectations = {
      'vozododer:new-book': async () => {
        const wizard = page.getByRole('dialog', { name: 'Create New Book' });
        await wizard.waitFor();
        await page.keyboard.press('Escape');
        await wizard.waitFor({ state: 'detached' });
      },
      'vozododer:open-book': () => status.filter({ hasText: 'shell operation not available in the test host: dialog.open' }).waitFor(),
      'vozododer:open-previous': async () => {
        const dialog = page.getByRole('dialog', { name: 'Open Previous' });
        await dialog.getByText('No previous books yet. Use File, Open Book to choose a book folder.').waitFor();
        await dialog.getByRole('button', { name: 'Close' }).click();
        await dialog.waitFor({ state: 'detached' });
      },
      'vozododer:import-book-archive': () =>
        status.filter({ hasText: 'shell operation not available in the test host: dialog.open' }).waitFor(),
      'vozododer:export-book-archive': () => status.filter({ hasText: /^Choose a book before exporting\.$/ }).waitFor(),
      'vozododer:rebuild-index': () => status.filter({ hasText: /^Choose a project folder first\.$/ }).waitFor(),
    };
    for (const event of MENU_EVENTS) {
      await session.emit(event);
      await page.locator(`[data-last-event="${event}"]`).waitFor();
      await expectations[event]();
    }
    // an event the page does not listen to changes nothing
    await session.emit('vozododer:unknown-menu-item');
    await session.emit(MENU_EVENTS[5]);
    await page.locator(`[data-last-event="${MENU_EVENTS[5]}"]`).waitFor();
    await closePage(page);
  });

  test('refused shell operations and failing commands reject with their text and the page goes on', async () => {
    const page = await session.openPage();
    await page.locator('[data-listening="true"]').waitFor();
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
    await session.emit('vozododer:rebuild-index');
    await page.locator('[data-last-event="vozododer:rebuild-index"]').waitFor();
    const prefs = await page.evaluate(() => window.__VOZODODER__.invoke('get_editor_preferences'));
    assert.equal(prefs.documentFontFamily, 'Garamond');
    await closePage(page);
  });
});

describe('under the content-security policy', () => {
  test('the page runs whole under the policy the shell sends, and script it did not ship is refused', async () => {
    const response = await fetch(`${session.baseUrl}/`);
    const policy = response.headers.get('content-security-policy') ?? '';
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/=]+'/);
    assert.match(policy, /object-src 'none'/);
    assert.equal(response.headers.get('x-content-type-options'), 'nosniff');

    const page = await session.openPage({
      init: {
        fn: () => {
          window.__violations = [];
          document.addEventListener('securitypolicyviolation', (e) =>
            window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
          );
        },
      },
    });
    // the start-up script ran (by its hash) and the page reached the back end
    await page.waitForFunction(() =>
      document.documentElement.style.getPropertyValue('--vozododer-document-font-family').startsWith('Garamond'),
    );
    await page.locator('[data-listening="true"]').waitFor({ state: 'attached' });
    // the wizard's dialog, menus and styles all work under the policy
    await page.getByRole('button', { name: /New manuscript/ }).click();
    await page.getByRole('dialog', { name: 'Create New Book' }).waitFor();
    await page.keyboard.press('Escape');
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
  test('the page runs in browser mode, its books kept in the browser', async () => {
    const page = await session.openPage({ bridge: false });
    await page.locator('[data-environment="browser"]').waitFor();
    await page.locator('[data-library-book="browser://books/the-long-silence-demo"]').waitFor();
    // no events can arrive
    assert.equal(await page.locator('[data-last-event]').count(), 0);
    assert.equal(await page.locator('[data-listening="true"]').count(), 1);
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
      const page = await session.openPage({
        bridge: false,
        init: {
          fn: ([ua, pf]) => {
            Object.defineProperty(navigator, 'userAgent', { get: () => ua });
            Object.defineProperty(navigator, 'platform', { get: () => pf });
          },
          arg: [userAgent, platform],
        },
      });
      await page.locator(`[data-platform="${expected}"]`).waitFor({ state: 'attached' });
      await closePage(page);
    }
  });
});
