// WebKitGTK through WebKitWebDriver and MiniBrowser: one browser per test process on a display
// and a session bus of its own, a window for each page.
//
// MiniBrowser needs --automation or the session is never created; it stays after its session
// is deleted, so the driver runs in a process group of its own and the whole group is ended by
// its id. Its page cache is off, as in the desktop shell's view (and as Chromium runs here): a
// page left behind would stay suspended there with what it held of its origin, and an IndexedDB
// transaction it had in flight then blocks every later one. A script may run as long as it
// needs, as in Chromium; one still running after SCRIPT_TIMEOUT is taken as hung. WebKitGTK has
// no way to emulate prefers-color-scheme: there the harness answers the page's matchMedia
// queries for it (colorSchemeShim), while stylesheets keep the system's.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { setTimeout as delay } from 'node:timers/promises';
import { promisify } from 'node:util';

const run = promisify(execFile);
const MINIBROWSER = process.env.VOZ_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DRIVER = process.env.VOZ_WEBKIT_DRIVER ?? 'WebKitWebDriver';
const SCRIPT_TIMEOUT = 300_000;
const WINDOW_TIMEOUT = 30_000;

// Every process this module started, by id, ended when the test process ends however it ends.
const owned = new Set();
function endOwned() {
  for (const { pid, group } of owned) {
    try {
      process.kill(group ? -pid : pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  owned.clear();
}
process.once('exit', endOwned);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'])
  process.once(signal, () => {
    endOwned();
    process.exit(128 + ({ SIGINT: 2, SIGTERM: 15, SIGHUP: 1 })[signal]);
  });

function own(child, group = false) {
  const entry = { pid: child.pid, group };
  owned.add(entry);
  child.once('exit', () => owned.delete(entry));
  return child;
}

// Ends a child: asked first, then killed if it has not gone in 3 s; resolves once it has exited.
export async function stop(child, group = false) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(group ? -child.pid : child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const killed = await Promise.race([ended.then(() => true), delay(3000).then(() => false)]);
  if (!killed) {
    try {
      process.kill(group ? -child.pid : child.pid, 'SIGKILL');
    } catch {
      // gone meanwhile
    }
    await ended;
  }
}

/**
 * An X display of our own: Xvfb picks a free number and writes it; the display counts as up once
 * a client was served on it. A server that wrote its number and died, or never answers, is
 * started again (three tries).
 */
async function startDisplay(work) {
  let log = '';
  for (let attempt = 1; attempt <= 3; attempt++) {
    const xvfb = own(
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
        stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
      }),
    );
    xvfb.stderr.on('data', (c) => (log += c));
    const number = await new Promise((resolve) => {
      let text = '';
      xvfb.stdio[3].on('data', (c) => {
        text += c;
        if (text.includes('\n')) resolve(text.trim());
      });
      xvfb.once('exit', () => resolve(null));
    });
    if (number) {
      for (let i = 0; i < 100 && xvfb.exitCode === null; i++) {
        try {
          await run('xdpyinfo', ['-display', `:${number}`], { timeout: 10_000 });
          return { display: `:${number}`, xvfb };
        } catch {
          await delay(100);
        }
      }
    }
    await stop(xvfb);
  }
  throw new Error(`Xvfb did not start:\n${log}`);
}

async function startBus(work) {
  const bus = own(
    spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1', `--address=unix:path=${path.join(work, 'bus')}`], {
      stdio: ['ignore', 'pipe', 'ignore'],
    }),
  );
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.on('data', (c) => {
      text += c;
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    bus.once('exit', (code) => reject(new Error(`dbus-daemon ended (${code})`)));
  });
  return { bus, address };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function driverReady(url, driver) {
  for (let i = 0; i < 300; i++) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended (${driver.exitCode})`);
    try {
      const answer = await fetch(`${url}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await delay(50);
  }
  throw new Error('WebKitWebDriver did not answer');
}

// Playwright's key names as WebDriver's key codes.
const KEYS = {
  Enter: '\uE007',
  Escape: '\uE00C',
  Tab: '\uE004',
  Backspace: '\uE003',
  Delete: '\uE017',
  Insert: '\uE016',
  ArrowUp: '\uE013',
  ArrowDown: '\uE015',
  ArrowLeft: '\uE012',
  ArrowRight: '\uE014',
  Home: '\uE011',
  End: '\uE010',
  PageUp: '\uE00E',
  PageDown: '\uE00F',
  Control: '\uE009',
  Shift: '\uE008',
  Alt: '\uE00A',
  Meta: '\uE03D',
  Space: ' ',
};
for (let i = 1; i <= 12; i++) KEYS[`F${i}`] = String.fromCharCode(0xe031 + i - 1);

function keyCode(key) {
  if (key in KEYS) return KEYS[key];
  if ([...key].length === 1) return key;
  throw new Error(`no WebDriver key for "${key}"`);
}

const BUTTONS = { left: 0, middle: 1, right: 2 };

export class WebKitBrowser {
  static async launch(requireUi) {
    const { Builder } = requireUi('selenium-webdriver');
    const work = mkdtempSync(path.join(tmpdir(), 'voz-webkit-'));
    const parts = {};
    try {
      Object.assign(parts, await startDisplay(work));
      Object.assign(parts, await startBus(work));
      const port = await freePort();
      const env = {
        ...process.env,
        DISPLAY: parts.display,
        DBUS_SESSION_BUS_ADDRESS: parts.address,
        GDK_BACKEND: 'x11',
        NO_AT_BRIDGE: '1',
        LANG: 'C.UTF-8',
      };
      delete env.WAYLAND_DISPLAY;
      parts.driver = own(spawn(DRIVER, [`--port=${port}`], { env, detached: true, stdio: ['ignore', 'ignore', 'inherit'] }), true);
      const url = `http://127.0.0.1:${port}`;
      await driverReady(url, parts.driver);
      const driver = await new Builder()
        .usingServer(url)
        .withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation', '--enable-page-cache=false'] },
        })
        .build();
      parts.session = driver;
      await driver.manage().setTimeouts({ script: SCRIPT_TIMEOUT });
      return new WebKitBrowser(requireUi, driver, parts, work);
    } catch (error) {
      await parts.session?.quit().catch(() => {});
      await stop(parts.driver, true);
      await stop(parts.bus);
      await stop(parts.xvfb);
      rmSync(work, { recursive: true, force: true });
      throw error;
    }
  }

  constructor(requireUi, driver, parts, work) {
    this.webdriver = requireUi('selenium-webdriver');
    this.commands = requireUi('selenium-webdriver/lib/command');
    this.driver = driver;
    this.parts = parts;
    this.work = work;
    this.current = null; // the window commands go to
    this.firstTaken = false; // whether a page has the window the session opened with
    this.chrome = null; // what the window adds around the viewport
  }

  async newContext({ viewport }) {
    const targets = new Set();
    return {
      newTarget: async () => {
        const target = new WebKitTarget(this, await this.#newWindow(), viewport);
        await target.setViewport(viewport.width, viewport.height);
        targets.add(target);
        target.onClose = () => targets.delete(target);
        return target;
      },
      close: async () => {
        for (const t of [...targets]) await t.close();
      },
    };
  }

  async #newWindow() {
    const handles = await this.driver.getAllWindowHandles();
    if (handles.length === 1 && !this.firstTaken) {
      this.firstTaken = true;
      await this.focus(handles[0]);
      return handles[0];
    }
    // a new window is asked of the current one: after the current window was closed, another
    // one is made current first
    if (!handles.includes(this.current)) await this.focus(handles[0]);
    // the window is asked for until it is listed: a request the loaded browser lost, or a
    // window it made without answering, is not taken for one that exists
    const { Command, Name } = this.commands;
    const known = new Set(handles);
    for (let attempt = 1; ; attempt++) {
      let asked = null;
      try {
        asked = await this.driver.execute(new Command(Name.SWITCH_TO_NEW_WINDOW).setParameter('type', 'window'));
      } catch (error) {
        if (attempt === 3) throw error;
      }
      const handle = await this.#listed(known, asked?.handle);
      if (handle) {
        this.current = null;
        await this.focus(handle);
        return handle;
      }
      if (attempt === 3) throw new Error(`WebKitGTK opened no new window after ${attempt} requests`);
    }
  }

  /** The new window once the browser lists it: `wanted` if it named one, else any not `known`. */
  async #listed(known, wanted) {
    const until = Date.now() + WINDOW_TIMEOUT;
    for (let pause = 20; ; pause = Math.min(pause * 2, 250)) {
      const handles = await this.driver.getAllWindowHandles();
      const found = wanted ? handles.find((h) => h === wanted) : handles.find((h) => !known.has(h));
      if (found) return found;
      if (Date.now() >= until) return null;
      await delay(pause);
    }
  }

  async focus(handle) {
    if (this.current === handle) return;
    await this.driver.switchTo().window(handle);
    this.current = handle;
  }

  async closeWindow(handle) {
    const handles = await this.driver.getAllWindowHandles();
    if (handles.length === 1) {
      // the session lives as long as a window does: keep the last one, empty
      await this.focus(handle);
      await this.driver.get('about:blank');
      this.firstTaken = false;
      return;
    }
    await this.focus(handle);
    await this.driver.close();
    this.current = null;
  }

  actions() {
    return this.driver.actions({ async: true });
  }

  async close() {
    try {
      await Promise.race([this.driver.quit(), delay(5000)]);
    } catch {
      // the group is ended below either way
    }
    await stop(this.parts.driver, true);
    await stop(this.parts.bus);
    await stop(this.parts.xvfb);
    rmSync(this.work, { recursive: true, force: true });
  }
}

class WebKitTarget {
  constructor(browser, handle, viewport) {
    this.browser = browser;
    this.handle = handle;
    this.driver = browser.driver;
    this.scheme = null;
    this.viewport = viewport;
  }
  async #go() {
    await this.browser.focus(this.handle);
    return this.driver;
  }
  async navigate(url) {
    await (await this.#go()).get(url);
  }
  async reload() {
    await (await this.#go()).navigate().refresh();
  }
  currentUrl() {
    return this.#go().then((d) => d.getCurrentUrl());
  }
  async evaluate(expression) {
    return (await this.#go()).executeScript(`return (${expression});`);
  }
  async #act(build) {
    await this.#go();
    await build(this.browser.actions()).perform();
  }
  mouseMove(x, y) {
    const { Origin } = this.browser.webdriver;
    return this.#act((a) => a.move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 }));
  }
  mouseDown(button) {
    return this.#act((a) => a.press(BUTTONS[button]));
  }
  mouseUp(button) {
    return this.#act((a) => a.release(BUTTONS[button]));
  }
  click(x, y, { button, clickCount, delay: pause }) {
    const { Origin } = this.browser.webdriver;
    return this.#act((a) => {
      let chain = a.move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 });
      for (let i = 0; i < clickCount; i++) {
        chain = chain.press(BUTTONS[button]);
        if (pause) chain = chain.pause(pause);
        chain = chain.release(BUTTONS[button]);
      }
      return chain;
    });
  }
  wheel(x, y, deltaX, deltaY) {
    return this.#act((a) => a.scroll(Math.round(x), Math.round(y), Math.round(deltaX), Math.round(deltaY)));
  }
  keyDown(key) {
    return this.#act((a) => a.keyDown(keyCode(key)));
  }
  keyUp(key) {
    return this.#act((a) => a.keyUp(keyCode(key)));
  }
  keyChord(keys, pause) {
    return this.#act((a) => {
      let chain = a;
      for (const k of keys) chain = chain.keyDown(keyCode(k));
      if (pause) chain = chain.pause(pause);
      for (const k of [...keys].reverse()) chain = chain.keyUp(keyCode(k));
      return chain;
    });
  }
  async type(text, pause) {
    const chars = [...text];
    if (!pause) {
      await this.#act((a) => {
        let chain = a;
        for (const c of chars) {
          const k = keyCode(c === '\n' ? 'Enter' : c);
          chain = chain.keyDown(k).keyUp(k);
        }
        return chain;
      });
      return;
    }
    for (const c of chars) {
      await this.keyChord([c === '\n' ? 'Enter' : c], 0);
      await delay(pause);
    }
  }
  async screenshot() {
    return Buffer.from(await (await this.#go()).takeScreenshot(), 'base64');
  }
  async bringToFront() {
    await this.#go();
  }
  async setViewport(width, height) {
    const driver = await this.#go();
    const chrome = this.browser.chrome ?? { width: 0, height: 0 };
    const size = () => driver.executeScript('return [innerWidth, innerHeight];');
    for (let attempt = 0; attempt < 3; attempt++) {
      const [w0, h0] = await size();
      await driver.manage().window().setRect({ width: width + chrome.width, height: height + chrome.height });
      // the page learns the window's new size a moment after the window has it (later still on a
      // busy machine): a reading is taken once the size has changed or is the one wanted
      let [w, h] = await size();
      for (let i = 0; i < 250 && w === w0 && h === h0 && (w !== width || h !== height); i++) {
        await delay(20);
        [w, h] = await size();
      }
      if (w === width && h === height) break;
      chrome.width += width - w;
      chrome.height += height - h;
    }
    this.browser.chrome = chrome;
    this.viewport = { width, height };
  }
  async colorScheme(scheme) {
    this.scheme = scheme;
    await this.evaluate(`window.__vozHarnessColorScheme?.(${JSON.stringify(scheme)})`);
  }
  async close() {
    if (this.closed) return;
    this.closed = true;
    this.onClose?.();
    await this.browser.closeWindow(this.handle);
  }
}

/**
 * Script for the top of a WebKitGTK page: answers matchMedia('(prefers-color-scheme: …)') as the
 * scheme set last (the system's when none), telling listeners when it changes.
 */
export function colorSchemeShim(scheme) {
  return `(() => {
  const real = window.matchMedia.bind(window);
  let scheme = ${JSON.stringify(scheme)};
  const lists = new Set();
  class SchemeList extends EventTarget {
    constructor(query, wanted) {
      super();
      this.media = query;
      this.wanted = wanted;
      this.system = real(query);
      this.onchange = null;
      this.last = this.matches;
      this.system.addEventListener('change', () => this.check());
    }
    get matches() {
      return scheme ? scheme === this.wanted : this.system.matches;
    }
    check() {
      if (this.matches === this.last) return;
      this.last = this.matches;
      const event = new Event('change');
      Object.defineProperties(event, { matches: { value: this.matches }, media: { value: this.media } });
      this.onchange?.(event);
      this.dispatchEvent(event);
    }
    addListener(fn) { this.addEventListener('change', fn); }
    removeListener(fn) { this.removeEventListener('change', fn); }
  }
  window.matchMedia = (query) => {
    const m = /^\\s*\\(\\s*prefers-color-scheme\\s*:\\s*(dark|light)\\s*\\)\\s*$/i.exec(query);
    if (!m) return real(query);
    const list = new SchemeList(query, m[1].toLowerCase());
    lists.add(list);
    return list;
  };
  window.__vozHarnessColorScheme = (next) => {
    scheme = next;
    for (const list of lists) list.check();
  };
})();`;
}
