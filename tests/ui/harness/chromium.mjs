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
    return this.page.evaluate(expression);
  }
  mouseMove(x, y) {
    return this.page.mouse.move(x, y);
  }
  mouseDown(button) {
    return this.page.mouse.down({ button });
  }
  mouseUp(button) {
    return this.page.mouse.up({ button });
  }
  click(x, y, { button, clickCount, delay }) {
    return this.page.mouse.click(x, y, { button, clickCount, delay });
  }
  async wheel(x, y, deltaX, deltaY) {
    await this.page.mouse.move(x, y);
    await this.page.mouse.wheel(deltaX, deltaY);
  }
  keyDown(key) {
    return this.page.keyboard.down(key);
  }
  keyUp(key) {
    return this.page.keyboard.up(key);
  }
  keyChord(keys, delay) {
    return this.page.keyboard.press(keys.join('+'), { delay });
  }
  type(text, delay) {
    return this.page.keyboard.type(text, { delay });
  }
  screenshot() {
    return this.page.screenshot();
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
