// The page object means the same in both engines: which element a locator finds, when an action
// may act, what the keys and the pointer deliver, and what the page reports.
import assert from 'node:assert/strict';
import { linkSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { checkAccessibility, closePage, startSession } from './harness.mjs';

// a one-pixel picture
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

// Puts `html` into the page's body, without the page's own parser running script.
function show(page, html) {
  return page.evaluate((markup) => {
    const parsed = new DOMParser().parseFromString(`<body>${markup}</body>`, 'text/html');
    document.body.replaceChildren(...[...parsed.body.childNodes].map((n) => document.importNode(n, true)));
    window.__events = [];
  }, html);
}

const record = (page, selector, types) =>
  page.evaluate(
    ([sel, kinds]) => {
      for (const el of document.querySelectorAll(sel))
        for (const type of kinds)
          el.addEventListener(type, (e) => window.__events.push(`${type}:${e.target.id || e.target.nodeName}${e.key ? `:${e.key}` : ''}`));
    },
    [selector, types],
  );

describe('the page object', () => {
  let session;
  let page;
  before(async () => {
    session = await startSession();
    page = await session.openPage({ bridge: false, url: '/__harness/blank' });
  });
  after(async () => {
    if (page) await closePage(page);
    await session?.close();
  });

  test('roles and accessible names are found the same way', async () => {
    await show(
      page,
      `<main>
        <h2 id="t">Chapter list</h2>
        <nav aria-label="Sections"><ul><li><a href="#a">First chapter</a></li><li><a href="#b">Second</a></li></ul></nav>
        <button id="b1">Save draft</button>
        <input id="b2" type="submit" value="Send">
        <div id="b3" role="button" tabindex="0" aria-label="Close panel">×</div>
        <span id="lab">Rename the book</span><button id="b4" aria-labelledby="lab">R</button>
        <button id="hidden1" style="display:none">Save hidden</button>
        <div aria-hidden="true"><button id="hidden2">Save unseen</button></div>
        <label>Title <input id="i1"></label>
        <label for="i2">Author</label><input id="i2">
        <textarea id="i3" aria-label="Synopsis"></textarea>
        <label><input id="c1" type="checkbox" checked> Keep backups</label>
        <select id="s1" aria-label="Font"><option>Garamond</option></select>
        <section aria-labelledby="t"><p>Body</p></section>
        <aside aria-label="Project controls"></aside>
        <div role="dialog" aria-labelledby="dt" id="d1"><h3 id="dt">Create New Book</h3></div>
      </main>`,
    );
    const ids = (locator) => locator.evaluateAll((els) => els.map((e) => e.id || e.nodeName.toLowerCase()));
    const cases = [
      [['button'], ['b1', 'b2', 'b3', 'b4']],
      [['button', { name: 'save' }], ['b1']],
      [['button', { name: 'Save', exact: true }], []],
      [['button', { name: 'Save draft', exact: true }], ['b1']],
      [['button', { name: /^Send$/ }], ['b2']],
      [['button', { name: 'Close panel' }], ['b3']],
      [['button', { name: 'Rename the book' }], ['b4']],
      [['button', { name: 'Save', includeHidden: true }], ['b1', 'hidden1', 'hidden2']],
      [['textbox', { name: 'Title' }], ['i1']],
      [['textbox', { name: 'Author' }], ['i2']],
      [['textbox', { name: 'Synopsis' }], ['i3']],
      [['checkbox', { name: 'Keep backups', checked: true }], ['c1']],
      [['checkbox', { checked: false }], []],
      [['combobox', { name: 'Font' }], ['s1']],
      [['link', { name: 'First' }], ['a']],
      [['heading', { name: 'Chapter list', level: 2 }], ['t']],
      [['heading', { level: 3 }], ['dt']],
      [['navigation', { name: 'Sections' }], ['nav']],
      [['list'], ['ul']],
      [['listitem'], ['li', 'li']],
      [['region', { name: 'Chapter list' }], ['section']],
      [['complementary', { name: 'Project controls' }], ['aside']],
      [['dialog', { name: 'Create New Book' }], ['d1']],
      [['main'], ['main']],
    ];
    for (const [args, expected] of cases) assert.deepEqual(await ids(page.getByRole(...args)), expected, JSON.stringify(args));
    // chained from a part of the page
    assert.deepEqual(await ids(page.getByRole('navigation').getByRole('link')), ['a', 'a']);
    assert.equal(await page.getByRole('dialog').getByRole('heading').textContent(), 'Create New Book');
  });

  test('text, labels, placeholders, filters and positions', async () => {
    await show(
      page,
      `<div id="outer"><p id="p1">The harbour   lights</p><p id="p2">Harbour <b id="b">lights</b> out</p></div>
       <ul><li id="l1">One <span>item</span></li><li id="l2">Two items</li><li id="l3">Three</li></ul>
       <input id="f1" placeholder="e.g. The Long Silence"><label>Passphrase <input id="f2"></label>
       <label>Confirm passphrase <input id="f3"></label>
       <input id="f4" title="Zoom" alt="ignored">`,
    );
    const ids = (locator) => locator.evaluateAll((els) => els.map((e) => e.id || e.nodeName.toLowerCase()));
    const cases = [
      [page.getByText('harbour lights'), ['p1', 'p2']],
      [page.getByText('The harbour lights', { exact: true }), ['p1']],
      [page.getByText('harbour', { exact: true }), []],
      [page.getByText('lights'), ['p1', 'b']],
      [page.getByText(/^Harbour lights out$/), ['p2']],
      // a pattern sees the text as it stands, spaces and all
      [page.getByText(/harbour lights$/), []],
      [page.getByText(/harbour\s+lights$/), ['p1']],
      [page.locator('#p1').getByText('lights'), ['p1']],
      [page.getByLabel('Passphrase'), ['f2', 'f3']],
      [page.getByLabel('Passphrase', { exact: true }), ['f2']],
      [page.getByPlaceholder('The Long'), ['f1']],
      [page.getByTitle('Zoom'), ['f4']],
      [page.locator('li').filter({ hasText: 'item' }), ['l1', 'l2']],
      [page.locator('li').filter({ hasText: /^Two/ }), ['l2']],
      [page.locator('li').filter({ hasNotText: 'item' }), ['l3']],
      [page.locator('li').filter({ has: page.locator('span') }), ['l1']],
      [page.locator('li').filter({ hasNot: page.locator('span') }), ['l2', 'l3']],
      [page.locator('li').nth(1), ['l2']],
      [page.locator('li').last(), ['l3']],
      [page.locator('li').first(), ['l1']],
      [page.locator('#l3').or(page.locator('#l1')), ['l1', 'l3']],
    ];
    for (const [locator, expected] of cases) assert.deepEqual(await ids(locator), expected, locator.description);
    assert.deepEqual(await page.locator('li').allInnerTexts(), ['One item', 'Two items', 'Three']);
    assert.equal(await page.locator('li').count(), 3);
    assert.equal(await page.locator('#nothing').count(), 0);
    assert.equal(await page.locator('#nothing').isVisible(), false);
  });

  test('actions wait for their element to be ready and fail clearly when it never is', async () => {
    await show(
      page,
      `<button id="late" disabled>Late</button>
       <div id="cover" style="position:fixed;inset:0;background:#fff8"></div>
       <button id="covered">Under</button>
       <button id="twin">Twin</button><button id="twin2">Twin</button>`,
    );
    await record(page, 'button', ['click']);
    await page.evaluate(() => {
      setTimeout(() => document.getElementById('late').removeAttribute('disabled'), 300);
      setTimeout(() => document.getElementById('cover').remove(), 600);
      setTimeout(() => {
        const b = document.createElement('button');
        b.id = 'added';
        b.textContent = 'Added';
        b.addEventListener('click', () => window.__events.push('click:added'));
        document.body.append(b);
      }, 300);
    });
    await page.getByRole('button', { name: 'Late' }).click();
    await page.getByRole('button', { name: 'Under' }).click();
    await page.getByRole('button', { name: 'Added' }).click();
    assert.deepEqual(await page.evaluate(() => window.__events), ['click:late', 'click:covered', 'click:added']);

    await assert.rejects(page.getByRole('button', { name: 'Twin' }).click(), /matches 2 elements where one was wanted/);
    await assert.rejects(page.getByRole('button', { name: 'Nowhere' }).click({ timeout: 300 }), (error) => {
      assert.match(error.message, /getByRole\('button', \{ name: 'Nowhere' \}\)\.click: timed out after 300 ms: no element matches yet/);
      return true;
    });
    // the page moves the element away between the press and the release: the release and its
    // click reach nothing else, and the click is aimed again at where the element is now
    await show(page, `<div id="list"><button id="moving" style="display:block;height:40px">Moving</button></div>`);
    await record(page, 'button', ['pointerup', 'click']);
    await page.evaluate(() => {
      const moving = document.getElementById('moving');
      moving.addEventListener(
        'pointerdown',
        () => {
          const above = document.createElement('button');
          above.id = 'above';
          above.style.cssText = 'display:block;height:40px';
          above.textContent = 'Above';
          for (const type of ['pointerup', 'click']) above.addEventListener(type, () => window.__events.push(`${type}:above`));
          moving.before(above);
        },
        { once: true },
      );
    });
    await page.getByRole('button', { name: 'Moving' }).click();
    assert.deepEqual(await page.evaluate(() => window.__events), ['pointerup:moving', 'click:moving']);

    // a page whose frames stop coming (an engine that has stopped drawing it) still gets its click
    await show(page, `<button id="still">Still</button>`);
    await record(page, 'button', ['click']);
    await page.evaluate(() => {
      window.__frames = window.requestAnimationFrame;
      window.requestAnimationFrame = () => 0;
    });
    await page.getByRole('button', { name: 'Still' }).click({ timeout: 10_000 });
    await page.evaluate(() => (window.requestAnimationFrame = window.__frames));
    assert.deepEqual(await page.evaluate(() => window.__events), ['click:still']);

    await show(page, `<button id="twin">Twin</button><button id="twin2">Twin</button>`);
    await page.evaluate(() => document.getElementById('twin2').remove());
    await page.locator('#twin').waitFor();
    await page.evaluate(() => setTimeout(() => document.getElementById('twin').remove(), 100));
    await page.locator('#twin').waitFor({ state: 'detached' });
  });

  test('fields, keys and the pointer deliver what a user would', async () => {
    await show(
      page,
      `<input id="field" value="old text"><textarea id="area"></textarea>
       <div id="editable" contenteditable="true">Before</div>
       <div id="pad" style="position:absolute;left:100px;top:300px;width:200px;height:100px;background:#ccc"></div>`,
    );
    await record(page, '#field, #area, #editable', ['input', 'change', 'keydown']);
    const field = page.locator('#field');
    await field.fill('new title');
    assert.equal(await field.inputValue(), 'new title');
    await field.press('Control+a');
    await page.keyboard.type('Typed');
    assert.equal(await field.inputValue(), 'Typed');
    await page.keyboard.press('Shift+ArrowLeft');
    await page.keyboard.press('Backspace');
    assert.equal(await field.inputValue(), 'Type');
    await page.locator('#area').fill('one');
    await page.keyboard.press('End');
    await page.keyboard.type('\ntwo');
    assert.equal(await page.locator('#area').inputValue(), 'one\ntwo');
    await page.locator('#editable').fill('Replaced text');
    assert.equal(await page.locator('#editable').textContent(), 'Replaced text');
    const events = await page.evaluate(() => window.__events);
    assert.ok(events.includes('input:field') && events.includes('input:editable'), events.join(' '));
    assert.ok(events.includes('keydown:field:Shift') && events.includes('keydown:area:Enter'), events.join(' '));

    await page.evaluate(() => {
      for (const type of ['pointerdown', 'pointermove', 'pointerup', 'click', 'dblclick'])
        document.getElementById('pad').addEventListener(type, (e) => window.__events.push(`${type}@${e.clientX},${e.clientY}`));
      window.__events = [];
    });
    await page.mouse.move(150, 350);
    await page.mouse.down();
    await page.mouse.move(250, 350, { steps: 2 });
    await page.mouse.up();
    await page.mouse.dblclick(120, 320);
    assert.deepEqual(await page.evaluate(() => window.__events), [
      'pointermove@150,350',
      'pointerdown@150,350',
      'pointermove@200,350',
      'pointermove@250,350',
      'pointerup@250,350',
      'click@250,350',
      'pointermove@120,320',
      'pointerdown@120,320',
      'pointerup@120,320',
      'click@120,320',
      'pointerdown@120,320',
      'pointerup@120,320',
      'click@120,320',
      'dblclick@120,320',
    ]);
    assert.deepEqual(await page.locator('#pad').boundingBox(), { x: 100, y: 300, width: 200, height: 100 });
  });

  test('the viewport, the colour scheme and pictures', async () => {
    assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [1280, 820]);
    const png = await page.screenshot();
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1280, 820]);
    await page.setViewportSize({ width: 900, height: 700 });
    assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [900, 700]);
    await page.setViewportSize({ width: 1280, height: 820 });

    const dark = () => page.evaluate(() => window.matchMedia('(prefers-color-scheme: dark)').matches);
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await dark(), true);
    await page.emulateMedia({ colorScheme: 'light' });
    assert.equal(await dark(), false);
    assert.equal(await page.evaluate(() => window.matchMedia('(prefers-color-scheme: light)').matches), true);
  });

  test('the accessibility check finds what is wrong and passes what is right', async () => {
    await show(page, '<main><h1>Fine</h1><button>Named</button><div id="bad"><img src="data:,"><button></button></div></main>');
    await checkAccessibility(page, 'a fine part', 'main > h1');
    await assert.rejects(checkAccessibility(page, 'a bad part', '#bad'), (error) => {
      assert.match(error.message, /accessibility of a bad part/);
      assert.match(error.message, /image-alt/);
      assert.match(error.message, /button-name/);
      return true;
    });
  });
});

test('a page reports its uncaught errors and rejections, and what it asked the host', async () => {
  const session = await startSession();
  try {
    const page = await session.openPage({
      init: { fn: (text) => setTimeout(() => { throw new TypeError(text); }), arg: 'thrown at start' },
    });
    await page.locator('[data-listening="true"]').waitFor({ state: 'attached' });
    await page.evaluate(() => {
      setTimeout(() => Promise.reject(new RangeError('never caught')));
    });
    await page.waitForFunction(() => window.__vozHarness.reported === 2);
    await page.flushErrors();
    assert.deepEqual(page.errors, ['TypeError: thrown at start', 'RangeError: never caught']);
    const asked = page.requests.filter((r) => r.url === '/__bridge/invoke').map((r) => JSON.parse(r.body).command);
    assert.ok(asked.includes('list_library_projects'), asked.join(', '));
    page.errors.length = 0;
    await closePage(page);
  } finally {
    await session.close();
  }
});

test('pages open side by side have windows of their own, take keys in turn, and a page left behind is not kept', async () => {
  const session = await startSession();
  try {
    const open = () => session.openPage({ bridge: false, url: '/__harness/blank' });
    const first = await open();
    const second = await open();
    await first.evaluate(() => (window.__name = 'first'));
    await second.evaluate(() => (window.__name = 'second'));
    assert.deepEqual([await first.evaluate(() => window.__name), await second.evaluate(() => window.__name)], ['first', 'second']);

    // coming back to a page loads it anew: one kept in a back/forward cache meanwhile would
    // still hold its origin's storage (an IndexedDB transaction in flight blocks every page)
    const address = second.url();
    await second.goto('about:blank');
    await second.evaluate(() => history.back());
    await second.waitForFunction((url) => location.href === url && document.readyState === 'complete', address);
    assert.equal(await second.evaluate(() => window.__name ?? 'loaded anew'), 'loaded anew');

    // a page opened right after the one in front was closed; keys typed into each in turn
    await closePage(second);
    const third = await open();
    assert.equal(await first.evaluate(() => window.__name), 'first');
    for (const page of [first, third]) await show(page, '<input id="field" aria-label="Field">');
    for (const [page, key] of [[first, 'a'], [third, 'b'], [first, 'c']]) {
      await page.bringToFront();
      await page.getByLabel('Field').focus();
      await page.keyboard.type(key);
    }
    assert.deepEqual([await first.getByLabel('Field').inputValue(), await third.getByLabel('Field').inputValue()], ['ac', 'b']);
    await closePage(third);
    await closePage(first);
  } finally {
    await session.close();
  }
});

test('asset addresses reach what the desktop window lets the page reach, and nothing more', async () => {
  let outside = '';
  const session = await startSession({
    prepare(home) {
      const book = path.join(home, 'Documents', 'Vozododer', 'harbour-lights');
      mkdirSync(path.join(book, 'assets'), { recursive: true });
      mkdirSync(path.join(book, '.vozododer', 'covers'), { recursive: true });
      writeFileSync(path.join(book, 'book.md'), '---\ntitle: Harbour Lights\n---\n');
      writeFileSync(path.join(book, 'assets', 'map.png'), PNG);
      writeFileSync(path.join(book, '.vozododer', 'covers', 'cover.png'), PNG);
      mkdirSync(path.join(home, '.ssh'));
      writeFileSync(path.join(home, '.ssh', 'id_rsa'), 'PRIVATE KEY');
      writeFileSync(path.join(home, '.bashrc'), 'export SECRET=1');
      // a picture with a second name, and links that lead out of the home folder or into a hidden one
      writeFileSync(path.join(book, 'assets', 'plate.png'), PNG);
      linkSync(path.join(book, 'assets', 'plate.png'), path.join(book, 'assets', 'twin.png'));
      outside = mkdtempSync(path.join(tmpdir(), 'voz-outside-'));
      writeFileSync(path.join(outside, 'far.png'), PNG);
      symlinkSync(path.join(outside, 'far.png'), path.join(book, 'assets', 'far.png'));
      symlinkSync(path.join(home, '.ssh', 'id_rsa'), path.join(book, 'assets', 'key.png'));
    },
  });
  try {
    const page = await session.openPage();
    const book = path.join(session.home, 'Documents', 'Vozododer', 'harbour-lights');
    const status = (file) =>
      page.evaluate(async (p) => (await fetch(window.__VOZODODER__.assetUrl(p))).status, file);
    const cases = [
      ['assets/map.png', 200],
      ['.vozododer/covers/cover.png', 200],
      ['assets/plate.png', 404],
      ['assets/twin.png', 404],
      ['assets/far.png', 404],
      ['assets/key.png', 404],
      ['assets/missing.png', 404],
      ['assets', 404],
    ];
    for (const [file, expected] of cases) assert.equal(await status(path.join(book, file)), expected, file);
    for (const file of ['.ssh/id_rsa', '.bashrc']) assert.equal(await status(path.join(session.home, file)), 404, file);
    // an address that climbs out of the home folder by its segments
    const climbed = await page.evaluate(
      async (home) => (await fetch(`/__asset${home.split('/').map(encodeURIComponent).join('/')}/%2E%2E/%2E%2E/etc/passwd`)).status,
      session.home,
    );
    assert.equal(climbed, 404);
    await closePage(page);
  } finally {
    await session.close();
    rmSync(outside, { recursive: true, force: true });
  }
});
