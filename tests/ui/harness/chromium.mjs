// Chromium through Playwright: one headless browser per test process, a fresh context for each
// session and a tab for each page.
export class ChromiumBrowser {
  static async launch(requireUi) {
    const { chromium } = requireUi('playwright-core');
    const browser = await chromium.launch({
      executablePath: process.env.VOZ_CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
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
    return new ChromiumBrowser(browser);
  }

  constructor(browser) {
    this.browser = browser;
  }

  /** A context of its own: storage shared by its pages and by no one else. */
  async newContext({ viewport }) {
    const context = await this.browser.newContext({ viewport, locale: 'en-US' });
    return {
      newTarget: async () => new ChromiumTarget(await context.newPage()),
      close: () => context.close().catch(() => {}),
    };
  }

  close() {
    return this.browser.close().catch(() => {});
  }
}

// A script or an input the browser never answers fails its step, naming it, as WebDriver's own
// timeouts do in WebKitGTK, instead of holding the test until its suite is stopped.
const SCRIPT_TIMEOUT = 300_000;
const INPUT_TIMEOUT = 60_000;

function bounded(what, action, ms) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: the browser gave no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([action, limit]).finally(() => clearTimeout(timer));
}

class ChromiumTarget {
  constructor(page) {
    this.page = page;
  }
  navigate(url) {
    return this.page.goto(url).then(() => {});
  }
  reload() {
    return this.page.reload().then(() => {});
  }
  currentUrl() {
    return this.page.url();
  }
  evaluate(expression) {
    return bounded(`the script ${JSON.stringify(String(expression).slice(0, 120))}`, this.page.evaluate(expression), SCRIPT_TIMEOUT);
  }
  mouseMove(x, y) {
    return bounded('a pointer move', this.page.mouse.move(x, y), INPUT_TIMEOUT);
  }
  mouseDown(button) {
    return bounded('a button press', this.page.mouse.down({ button }), INPUT_TIMEOUT);
  }
  mouseUp(button) {
    return bounded('a button release', this.page.mouse.up({ button }), INPUT_TIMEOUT);
  }
  click(x, y, { button, clickCount, delay }) {
    return bounded(`a click at ${x}, ${y}`, this.page.mouse.click(x, y, { button, clickCount, delay }), INPUT_TIMEOUT);
  }
  async wheel(x, y, deltaX, deltaY) {
    await this.mouseMove(x, y);
    await bounded('a wheel turn', this.page.mouse.wheel(deltaX, deltaY), INPUT_TIMEOUT);
  }
  keyDown(key) {
    return bounded(`the key ${key} pressed`, this.page.keyboard.down(key), INPUT_TIMEOUT);
  }
  keyUp(key) {
    return bounded(`the key ${key} released`, this.page.keyboard.up(key), INPUT_TIMEOUT);
  }
  keyChord(keys, delay) {
    return bounded(`the keys ${keys.join('+')}`, this.page.keyboard.press(keys.join('+'), { delay }), INPUT_TIMEOUT);
  }
  type(text, delay) {
    return bounded(`typing ${JSON.stringify(text.slice(0, 40))}`, this.page.keyboard.type(text, { delay }), INPUT_TIMEOUT + text.length * (delay ?? 0));
  }
  screenshot() {
    return this.page.screenshot();
  }
  bringToFront() {
    return this.page.bringToFront();
  }
  setViewport(width, height) {
    return this.page.setViewportSize({ width, height });
  }
  colorScheme(scheme) {
    return this.page.emulateMedia({ colorScheme: scheme });
  }
  close() {
    return this.page.close().catch(() => {});
  }
}
