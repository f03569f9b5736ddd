// The page object the browser tests drive, the same in every engine. What differs between the
// engines (loading, running script, pointer and keys, pictures, the viewport) lives in a target
// (chromium.mjs, webkit.mjs); finding elements and waiting for them happens inside the page
// (in_page.js), so a locator means the same in both.
import { writeFileSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';

export const DEFAULT_TIMEOUT = 30_000;
const BACKOFF = [0, 20, 50, 100, 100, 250];

const sourceOf = (fn) => (typeof fn === 'function' ? fn.toString() : null);
const literal = (value) => (value === undefined ? 'undefined' : JSON.stringify(value));

function textSpec(value, exact) {
  if (value instanceof RegExp) return { regex: { source: value.source, flags: value.flags } };
  return { text: String(value), exact: !!exact };
}

function quoted(value, exact) {
  if (value instanceof RegExp) return String(value);
  return exact ? JSON.stringify(value) : `'${value}'`;
}

class Locator {
  constructor(page, steps, description) {
    this.page = page;
    this.steps = steps;
    this.description = description;
  }

  #then(s, description) {
    return new Locator(this.page, [...this.steps, s], this.description ? `${this.description}.${description}` : description);
  }

  locator(css) {
    return this.#then({ kind: 'css', css }, `locator(${JSON.stringify(css)})`);
  }
  getByRole(role, options = {}) {
    const { name, exact, includeHidden, ...states } = options;
    const s = { kind: 'role', role, includeHidden: !!includeHidden, ...states };
    if (name !== undefined) s.name = textSpec(name, exact);
    const shown = name === undefined ? '' : `, { name: ${quoted(name, exact)} }`;
    return this.#then(s, `getByRole('${role}'${shown})`);
  }
  getByText(text, { exact } = {}) {
    return this.#then({ kind: 'text', ...textSpec(text, exact) }, `getByText(${quoted(text, exact)})`);
  }
  getByLabel(text, { exact } = {}) {
    return this.#then({ kind: 'label', ...textSpec(text, exact) }, `getByLabel(${quoted(text, exact)})`);
  }
  #attribute(attribute, what, text, exact) {
    return this.#then({ kind: 'attribute', attribute, ...textSpec(text, exact) }, `${what}(${quoted(text, exact)})`);
  }
  getByPlaceholder(text, { exact } = {}) {
    return this.#attribute('placeholder', 'getByPlaceholder', text, exact);
  }
  getByTitle(text, { exact } = {}) {
    return this.#attribute('title', 'getByTitle', text, exact);
  }
  getByAltText(text, { exact } = {}) {
    return this.#attribute('alt', 'getByAltText', text, exact);
  }
  getByTestId(id) {
    return this.#attribute('data-testid', 'getByTestId', id, true);
  }
  filter({ hasText, hasNotText, has, hasNot, visible } = {}) {
    let out = this;
    if (hasText !== undefined) out = out.#then({ kind: 'has-text', ...textSpec(hasText) }, `filter({ hasText: ${quoted(hasText)} })`);
    if (hasNotText !== undefined) out = out.#then({ kind: 'has-text', not: true, ...textSpec(hasNotText) }, `filter({ hasNotText: ${quoted(hasNotText)} })`);
    if (has) out = out.#then({ kind: 'has', steps: has.steps }, `filter({ has: ${has.description} })`);
    if (hasNot) out = out.#then({ kind: 'has', not: true, steps: hasNot.steps }, `filter({ hasNot: ${hasNot.description} })`);
    if (visible !== undefined) out = out.#then({ kind: 'visible', visible: !!visible }, `filter({ visible: ${!!visible} })`);
    return out;
  }
  /** What either locator matches (both from the same start). */
  or(other) {
    return new Locator(this.page, [{ kind: 'or', first: this.steps, second: other.steps }], `${this.description}.or(${other.description})`);
  }
  nth(index) {
    return this.#then({ kind: 'nth', index }, `nth(${index})`);
  }
  first() {
    return this.nth(0);
  }
  last() {
    return this.nth(-1);
  }

  // --- reading, without waiting

  count() {
    return this.page._run(`window.__vozHarness.resolve(${literal(this.steps)}).length`);
  }
  async all() {
    const n = await this.count();
    return Array.from({ length: n }, (_, i) => this.nth(i));
  }
  allInnerTexts() {
    return this.page._run(`window.__vozHarness.resolve(${literal(this.steps)}).map((el) => el.innerText)`);
  }
  allTextContents() {
    return this.page._run(`window.__vozHarness.resolve(${literal(this.steps)}).map((el) => el.textContent ?? '')`);
  }
  async isVisible() {
    return this.page._run(`((found) => {
      if (found.length > 1) throw new Error(${literal(`${this.description} matches more than one element`)});
      return found.length === 1 && window.__vozHarness.isVisible(found[0]);
    })(window.__vozHarness.resolve(${literal(this.steps)}))`);
  }
  async isHidden() {
    return !(await this.isVisible());
  }
  evaluateAll(fn, arg) {
    return this.page._run(`(${sourceOf(fn)})(window.__vozHarness.resolve(${literal(this.steps)}), ${literal(arg)})`);
  }

  // --- reading the one element, once it is there

  /** Runs `fn(element, arg)` in the page once exactly one element matches. */
  evaluate(fn, arg, { timeout } = {}) {
    return this.#withElement(`evaluate`, `(${sourceOf(fn)})(el, ${literal(arg)})`, timeout);
  }
  #withElement(what, body, timeout) {
    return this.page._retry(`${this.description}.${what}`, timeout, () =>
      this.page._run(`(async () => {
        const found = window.__vozHarness.single(${literal(this.steps)});
        if (!found.element) return found;
        const el = found.element;
        const value = await (${body});
        return { done: value === undefined ? null : value };
      })()`),
    );
  }
  textContent(options) {
    return this.#withElement('textContent', 'el.textContent', options?.timeout);
  }
  innerText(options) {
    return this.#withElement('innerText', 'el.innerText', options?.timeout);
  }
  innerHTML(options) {
    return this.#withElement('innerHTML', 'el.innerHTML', options?.timeout);
  }
  getAttribute(name, options) {
    return this.#withElement(`getAttribute(${JSON.stringify(name)})`, `el.getAttribute(${literal(name)})`, options?.timeout);
  }
  inputValue(options) {
    return this.#withElement(
      'inputValue',
      `(() => { if (!('value' in el) || el instanceof HTMLButtonElement) throw new Error('not an input, textarea or select element'); return el.value; })()`,
      options?.timeout,
    );
  }
  isDisabled(options) {
    return this.#withElement('isDisabled', 'window.__vozHarness.isDisabled(el)', options?.timeout);
  }
  async isEnabled(options) {
    return !(await this.isDisabled(options));
  }
  isEditable(options) {
    return this.#withElement('isEditable', 'window.__vozHarness.isEditable(el)', options?.timeout);
  }
  async isChecked(options) {
    const state = await this.#withElement('isChecked', 'window.__vozHarness.checkedState(el)', options?.timeout);
    if (state === null) throw new Error(`${this.description}.isChecked: the element is not a checkbox, radio or switch`);
    return state === true;
  }
  boundingBox(options) {
    return this.#withElement('boundingBox', 'window.__vozHarness.box(el)', options?.timeout);
  }

  /** Waits until the one element is attached, detached, visible (the default) or hidden. */
  waitFor({ state = 'visible', timeout } = {}) {
    return this.page._retry(`${this.description}.waitFor(${state})`, timeout, async () => {
      const r = await this.page._run(`window.__vozHarness.reached(${literal(this.steps)}, ${literal(state)})`);
      return r.error ? r : r.done ? { done: undefined } : { retry: `not ${state} yet` };
    });
  }

  // --- actions: each waits for the one element to be visible, enabled, steady and reachable

  async #point(what, options = {}) {
    const attempt = async (n) => {
      const r = await this.page._run(
        `window.__vozHarness.actionPoint(${literal(this.steps)}, ${literal({
          position: options.position ?? null,
          force: !!options.force,
          enabled: options.enabled ?? true,
          guarded: !!options.guarded,
          attempt: n,
        })})`,
      );
      return 'x' in r ? { done: r } : r;
    };
    return this.page._retry(`${this.description}.${what}`, options.timeout, attempt, options.start);
  }
  /** Clicks the element; a press or release that the page moved onto something else is stopped and aimed again. */
  async click(options = {}) {
    const timeout = options.timeout ?? DEFAULT_TIMEOUT;
    const start = Date.now();
    for (;;) {
      const { x, y } = await this.#point('click', { ...options, guarded: true, timeout, start });
      await this.page._withModifiers(options.modifiers, () =>
        this.page.mouse.click(x, y, { button: options.button, clickCount: options.clickCount, delay: options.delay }),
      );
      if (options.force) return;
      let missed;
      try {
        missed = await this.page._run('window.__vozHarness.clickMissed()');
      } catch {
        return; // the click took the page away (a reload, a closed window): it landed
      }
      if (!missed) return;
      if (Date.now() - start >= timeout) throw new Error(`${this.description}.click: timed out after ${timeout} ms: the page moved and ${missed} would have received the press or release`);
    }
  }
  dblclick(options = {}) {
    return this.click({ ...options, clickCount: 2 });
  }
  async hover(options = {}) {
    const { x, y } = await this.#point('hover', { ...options, enabled: false });
    await this.page._withModifiers(options.modifiers, () => this.page.mouse.move(x, y));
  }
  async tap(options = {}) {
    return this.click(options);
  }
  async fill(value, options = {}) {
    await this.page._retry(`${this.description}.fill`, options.timeout, () =>
      this.page._run(`window.__vozHarness.fill(${literal(this.steps)}, ${literal(String(value))}, ${literal({ force: !!options.force })})`),
    );
  }
  clear(options) {
    return this.fill('', options);
  }
  async focus(options) {
    await this.#withElement('focus', 'el.focus()', options?.timeout);
  }
  async blur(options) {
    await this.#withElement('blur', 'el.blur()', options?.timeout);
  }
  async press(key, options = {}) {
    await this.focus(options);
    await this.page.keyboard.press(key, options);
  }
  async pressSequentially(text, options = {}) {
    await this.focus(options);
    await this.page.keyboard.type(text, options);
  }
  type(text, options) {
    return this.pressSequentially(text, options);
  }
  async setChecked(checked, options = {}) {
    const state = await this.#withElement('setChecked', 'window.__vozHarness.checkedState(el)', options.timeout);
    if (state === null) throw new Error(`${this.description}.setChecked: the element is not a checkbox, radio or switch`);
    if ((state === true) === checked) return;
    await this.click(options);
    const after = await this.#withElement('setChecked', 'window.__vozHarness.checkedState(el)', options.timeout);
    if ((after === true) !== checked) throw new Error(`${this.description}.setChecked: clicking did not change the state`);
  }
  check(options) {
    return this.setChecked(true, options);
  }
  uncheck(options) {
    return this.setChecked(false, options);
  }
  async selectOption(values, options = {}) {
    const wanted = (Array.isArray(values) ? values : [values]).map((v) => (typeof v === 'object' ? (v.value ?? v.label) : v));
    return this.page._retry(`${this.description}.selectOption`, options.timeout, () =>
      this.page._run(`window.__vozHarness.selectOption(${literal(this.steps)}, ${literal(wanted)})`),
    );
  }
  async scrollIntoViewIfNeeded(options) {
    await this.#withElement('scrollIntoViewIfNeeded', `el.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' })`, options?.timeout);
  }
  async dispatchEvent(type, init = {}, options) {
    await this.#withElement(
      `dispatchEvent(${type})`,
      `el.dispatchEvent(new (/^(click|dblclick|mouse)/.test(${literal(type)}) ? MouseEvent : Event)(${literal(type)}, { bubbles: true, cancelable: true, composed: true, ...${literal(init)} }))`,
      options?.timeout,
    );
  }
}

const MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

class Keyboard {
  constructor(page) {
    this.page = page;
  }
  #name(key) {
    return key === 'ControlOrMeta' ? 'Control' : key;
  }
  down(key) {
    return this.page._target.keyDown(this.#name(key));
  }
  up(key) {
    return this.page._target.keyUp(this.#name(key));
  }
  /** Presses a key or a chord ("Enter", "Control+Home", "Shift+ArrowDown", "Control+z"). */
  async press(chord, { delay: pause = 0 } = {}) {
    const keys = chord === '+' ? ['+'] : chord.split(/\+(?!$)/).map((k) => this.#name(k));
    for (const k of keys.slice(0, -1)) if (!MODIFIERS.has(k)) throw new Error(`keyboard.press: ${k} is not a modifier in "${chord}"`);
    await this.page._target.keyChord(keys, pause);
  }
  /** Types the text key by key ("\n" presses Enter). */
  async type(text, { delay: pause = 0 } = {}) {
    await this.page._target.type(String(text), pause);
  }
  /** Inserts the text at the caret as one input, as an input method would. */
  async insertText(text) {
    await this.page._run(`document.execCommand('insertText', false, ${literal(String(text))})`);
  }
}

class Mouse {
  #x = 0;
  #y = 0;
  constructor(page) {
    this.page = page;
  }
  /** Moves the pointer to (x, y) of the viewport, through `steps` points on the way. */
  async move(x, y, { steps = 1 } = {}) {
    const [fromX, fromY] = [this.#x, this.#y];
    for (let i = 1; i <= steps; i++) {
      await this.page._target.mouseMove(fromX + ((x - fromX) * i) / steps, fromY + ((y - fromY) * i) / steps);
    }
    [this.#x, this.#y] = [x, y];
  }
  down({ button = 'left' } = {}) {
    return this.page._target.mouseDown(button);
  }
  up({ button = 'left' } = {}) {
    return this.page._target.mouseUp(button);
  }
  async click(x, y, { button = 'left', clickCount = 1, delay: pause = 0 } = {}) {
    await this.page._target.click(x, y, { button: button ?? 'left', clickCount: clickCount ?? 1, delay: pause ?? 0 });
    [this.#x, this.#y] = [x, y];
  }
  dblclick(x, y, options = {}) {
    return this.click(x, y, { ...options, clickCount: 2 });
  }
  wheel(deltaX, deltaY) {
    return this.page._target.wheel(this.#x, this.#y, deltaX, deltaY);
  }
}

/**
 * One page of a session. `target` is the engine's; `harness` gives the in-page part's source
 * (for pages the proxy did not load, such as about:blank).
 */
export class Page {
  constructor(target, { engine, harnessSource, viewport }) {
    this._target = target;
    this.engine = engine;
    this._harnessSource = harnessSource;
    this._viewport = { ...viewport };
    this.errors = [];
    this.requests = [];
    this.keyboard = new Keyboard(this);
    this.mouse = new Mouse(this);
    this.closed = false;
    const root = new Locator(this, [], '');
    for (const name of ['locator', 'getByRole', 'getByText', 'getByLabel', 'getByPlaceholder', 'getByTitle', 'getByAltText', 'getByTestId'])
      this[name] = root[name].bind(root);
  }

  /** Runs a script expression in the page; its value (awaited) comes back, undefined included. */
  async _run(expression) {
    const wrapped = `(() => {
      if (!window.__vozHarness) return { missing: true };
      return Promise.resolve(${expression}).then((v) => (v === undefined ? { undef: true, href: location.href } : { value: v, href: location.href }));
    })()`;
    let answer = await this._target.evaluate(wrapped);
    if (answer?.missing) {
      await this._target.evaluate(`(() => { ${this._harnessSource}\n; return true; })()`);
      answer = await this._target.evaluate(wrapped);
    }
    if (!answer || answer.missing) throw new Error('the harness could not run in the page');
    this._url = answer.href;
    return answer.undef ? undefined : answer.value;
  }

  /**
   * Calls `attempt(n)` until it gives {done}, failing on {error} or once `timeout` ms have
   * passed since `start` (now, unless the caller's own wait began earlier) with the last
   * {retry} reason.
   */
  async _retry(what, timeout = DEFAULT_TIMEOUT, attempt, start = Date.now()) {
    let reason = 'nothing was tried';
    for (let n = 0; ; n++) {
      let r;
      try {
        r = await attempt(n);
      } catch (error) {
        // a page that is loading anew drops the script; try again in the new one
        if (!/navigat|context was destroyed|unload/i.test(String(error?.message))) throw error;
        r = { retry: `the page was loading (${error.message.split('\n')[0]})` };
      }
      if (r.error) throw new Error(`${what}: ${r.error}`);
      if ('done' in r) return r.done;
      reason = r.retry ?? reason;
      if (Date.now() - start >= timeout) throw new Error(`${what}: timed out after ${timeout} ms: ${reason}`);
      await delay(BACKOFF[Math.min(n, BACKOFF.length - 1)]);
    }
  }

  async _withModifiers(modifiers = [], action) {
    for (const m of modifiers) await this.keyboard.down(m);
    try {
      await action();
    } finally {
      for (const m of [...modifiers].reverse()) await this.keyboard.up(m);
    }
  }

  async goto(url) {
    await this._target.navigate(url);
    this._url = await this._target.currentUrl();
  }
  async reload() {
    await this._target.reload();
  }
  /** The page's address as last seen (after loading it, and after every script run in it). */
  url() {
    return this._url;
  }
  title() {
    return this._run('document.title');
  }

  /** Runs `fn(arg)` in the page (a string runs as an expression) and gives its value. */
  evaluate(fn, arg) {
    return this._run(typeof fn === 'function' ? `(${sourceOf(fn)})(${literal(arg)})` : `(${fn})`);
  }

  /** Waits until `fn(arg)` gives a true value, and gives that value. */
  waitForFunction(fn, arg, { timeout } = {}) {
    const call = typeof fn === 'function' ? `(${sourceOf(fn)})(${literal(arg)})` : `(${fn})`;
    return this._retry('waitForFunction', timeout, async () => {
      const value = await this._run(call);
      return value ? { done: value } : { retry: `the function gave ${JSON.stringify(value)}` };
    });
  }

  /** A plain pause: for scripts that take pictures or time things, never for tests. */
  waitForTimeout(ms) {
    return delay(ms);
  }

  /** Makes the page the one in front (a page behind others may be drawn and timed less often). */
  bringToFront() {
    return this._target.bringToFront();
  }

  async screenshot({ path } = {}) {
    const png = await this._target.screenshot();
    if (path) writeFileSync(path, png);
    return png;
  }

  async setViewportSize({ width, height }) {
    await this._target.setViewport(width, height);
    this._viewport = { width, height };
  }
  viewportSize() {
    return { ...this._viewport };
  }

  /** Sets what the page's prefers-color-scheme says ('light', 'dark' or null for the default). */
  async emulateMedia({ colorScheme } = {}) {
    if (colorScheme !== undefined) await this._target.colorScheme(colorScheme);
  }

  /** Waits until what the page reported has arrived (errors are sent while it runs). */
  async flushErrors() {
    try {
      await this._run('window.__vozHarness.flushErrors()');
    } catch {
      // a page that is gone reports nothing more
    }
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await this._target.close();
  }
}
