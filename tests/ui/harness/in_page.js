// The harness's part inside the page, the same in every engine: it finds the elements a
// locator names (CSS, role and accessible name, text, label, placeholder, filters, positions)
// and tells whether one is ready for an action. Bundled with its libraries when a session
// starts and loaded into every page before the page's own scripts.
import { computeAccessibleName, getRole, isInaccessible } from 'dom-accessibility-api';

const normalize = (text) => text.replace(/[\u200b\u00ad]/g, '').trim().replace(/\s+/g, ' ');

function skippedForText(el) {
  return el.nodeName === 'SCRIPT' || el.nodeName === 'NOSCRIPT' || el.nodeName === 'STYLE' || (document.head && document.head.contains(el));
}

// The text of an element as the text locators read it: its own and its descendants' text nodes,
// button-like inputs by their value.
function elementText(cache, el) {
  let value = cache.get(el);
  if (value) return value;
  let full = '';
  if (!skippedForText(el)) {
    if (el instanceof HTMLInputElement && ['submit', 'button', 'reset'].includes(el.type)) full = el.value;
    else
      for (let child = el.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === Node.TEXT_NODE) full += child.nodeValue ?? '';
        else if (child.nodeType === Node.ELEMENT_NODE) full += elementText(cache, child).full;
      }
  }
  value = { full, normalized: normalize(full) };
  cache.set(el, value);
  return value;
}

// A text matcher: {regex: {source, flags}} tests the whole text; {text, exact} compares the text
// with white space collapsed, whole and case-sensitive when exact, else as a case-insensitive part.
function textMatcher(spec) {
  if (spec.regex) {
    const re = new RegExp(spec.regex.source, spec.regex.flags.replace('g', ''));
    return (t) => re.test(t.full);
  }
  const wanted = normalize(spec.text);
  if (spec.exact) return (t) => t.normalized === wanted;
  const lower = wanted.toLowerCase();
  return (t) => t.normalized.toLowerCase().includes(lower);
}

const asText = (s) => ({ full: s, normalized: normalize(s) });

function styleVisible(el, style = getComputedStyle(el)) {
  if (typeof el.checkVisibility === 'function' && !el.checkVisibility({ visibilityProperty: true, opacityProperty: false }))
    return style.display === 'contents';
  return style.visibility === 'visible';
}

function isVisible(el) {
  const style = getComputedStyle(el);
  if (style.display === 'contents') {
    for (let child = el.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.ELEMENT_NODE && isVisible(child)) return true;
      if (child.nodeType === Node.TEXT_NODE) {
        const range = document.createRange();
        range.selectNode(child);
        const r = range.getBoundingClientRect();
        if (r.width > 0 && r.height > 0) return true;
      }
    }
    return false;
  }
  if (!styleVisible(el, style)) return false;
  const rect = el.getBoundingClientRect();
  return rect.width > 0 && rect.height > 0;
}

const NATIVE_CONTROLS = ['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'OPTION', 'OPTGROUP'];
function isDisabled(el) {
  if (NATIVE_CONTROLS.includes(el.nodeName)) {
    if (el.hasAttribute('disabled')) return true;
    if (el.nodeName === 'OPTION' && el.closest('optgroup[disabled]')) return true;
    const fieldset = el.closest('fieldset[disabled]');
    if (fieldset) {
      const legend = fieldset.querySelector(':scope > legend');
      if (!legend || !legend.contains(el)) return true;
    }
  }
  for (let at = el; at; at = at.parentElement) if (at.getAttribute('aria-disabled') === 'true') return true;
  return false;
}

function checkedState(el) {
  if (el instanceof HTMLInputElement && (el.type === 'checkbox' || el.type === 'radio')) return el.checked;
  const aria = el.getAttribute('aria-checked') ?? el.getAttribute('aria-pressed');
  if (aria === 'true') return true;
  if (aria === 'false') return false;
  if (aria === 'mixed') return 'mixed';
  return null;
}

function isEditable(el) {
  if (el.isContentEditable) return true;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return !el.readOnly && !isDisabled(el);
  if (el instanceof HTMLSelectElement) return !isDisabled(el);
  return false;
}

// The texts that label an element: what aria-labelledby points at, else aria-label, else its
// label elements.
function labelTexts(cache, el) {
  const ids = (el.getAttribute('aria-labelledby') ?? '').split(/\s+/).filter(Boolean);
  const refs = ids.map((id) => document.getElementById(id)).filter(Boolean);
  if (refs.length) return refs.map((r) => elementText(cache, r));
  const aria = el.getAttribute('aria-label');
  if (aria && aria.trim()) return [asText(aria)];
  return [...(el.labels ?? [])].map((l) => elementText(cache, l));
}

function inDocumentOrder(set) {
  return [...set].sort((a, b) => (a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
}

function descendants(roots) {
  const out = new Set();
  for (const root of roots) for (const el of root.querySelectorAll('*')) out.add(el);
  return inDocumentOrder(out);
}

const ROLE_STATES = { checked: checkedState, selected: (el) => el.getAttribute('aria-selected') === 'true' || el.selected === true };

function step(elements, s, cache) {
  switch (s.kind) {
    case 'css': {
      const out = new Set();
      for (const root of elements) for (const el of root.querySelectorAll(s.css)) out.add(el);
      return inDocumentOrder(out);
    }
    case 'role': {
      const name = s.name === undefined ? null : textMatcher(s.name);
      return descendants(elements).filter((el) => {
        if (getRole(el) !== s.role) return false;
        if (!s.includeHidden && isInaccessible(el)) return false;
        for (const [state, read] of Object.entries(ROLE_STATES)) if (state in s && read(el) !== s[state]) return false;
        if ('expanded' in s && (el.getAttribute('aria-expanded') === 'true') !== s.expanded) return false;
        if ('pressed' in s && (el.getAttribute('aria-pressed') === 'true') !== s.pressed) return false;
        if ('disabled' in s && isDisabled(el) !== s.disabled) return false;
        if ('level' in s && Number(el.getAttribute('aria-level') ?? /^H(\d)$/.exec(el.nodeName)?.[1]) !== s.level) return false;
        return !name || name(asText(computeAccessibleName(el, { hidden: !!s.includeHidden })));
      });
    }
    case 'text': {
      // the scope itself may hold the text
      const match = textMatcher(s);
      const scopes = elements.filter((el) => el.nodeType === Node.ELEMENT_NODE);
      return inDocumentOrder(new Set([...scopes, ...descendants(elements)])).filter((el) => {
        if (skippedForText(el) || !match(elementText(cache, el))) return false;
        for (let child = el.firstChild; child; child = child.nextSibling)
          if (child.nodeType === Node.ELEMENT_NODE && match(elementText(cache, child))) return false;
        return true;
      });
    }
    case 'label': {
      const match = textMatcher(s);
      return descendants(elements).filter((el) => labelTexts(cache, el).some(match));
    }
    case 'attribute': {
      const match = textMatcher(s);
      return descendants(elements).filter((el) => el.hasAttribute(s.attribute) && match(asText(el.getAttribute(s.attribute))));
    }
    case 'nth': {
      const el = s.index < 0 ? elements[elements.length + s.index] : elements[s.index];
      return el ? [el] : [];
    }
    case 'has-text': {
      const match = textMatcher(s);
      return elements.filter((el) => match(elementText(cache, el)) !== !!s.not);
    }
    case 'has': {
      return elements.filter((el) => (resolveFrom([el], s.steps, cache).length > 0) !== !!s.not);
    }
    case 'or': {
      const either = new Set([...resolveFrom(elements, s.first, cache), ...resolveFrom(elements, s.second, cache)]);
      return inDocumentOrder(either);
    }
    case 'visible':
      return elements.filter((el) => isVisible(el) === s.visible);
    default:
      throw new Error(`unknown locator step ${s.kind}`);
  }
}

function resolveFrom(roots, steps, cache) {
  let elements = roots;
  for (const s of steps) elements = step(elements, s, cache);
  return elements;
}

function resolve(steps) {
  return resolveFrom([document], steps, new Map());
}

function describe(el) {
  const html = el.outerHTML;
  return html.length > 200 ? `${html.slice(0, 200)}…` : html;
}

// The next frame; a frame that does not come within a second (an engine that has stopped drawing
// the page for a while) does not hold the step for ever.
const frame = () =>
  new Promise((r) => {
    const late = setTimeout(r, 1000);
    requestAnimationFrame(() => {
      clearTimeout(late);
      r();
    });
  });

// The one element for an action, or why there is none: {element} or {retry: reason} or {error}.
function single(steps) {
  const found = resolve(steps);
  if (found.length === 0) return { retry: 'no element matches yet' };
  if (found.length > 1)
    return { error: `the locator matches ${found.length} elements where one was wanted: ${found.slice(0, 3).map(describe).join(', ')}` };
  return { element: found[0] };
}

/**
 * Whether the element is ready for a pointer action, and where to aim:
 * {x, y} in viewport pixels, or {retry: reason}, or {error}. `attempt` alternates the scroll.
 */
// A click is aimed at one element and pressed a moment later; when the page moves in between (a
// pane opening, a list filling in) the press would land on something else, and the click would
// do what the test never asked. The guard, armed once the click is aimed, lets a press on the
// element through; any other press, and the release and click that follow it, never reach the
// page, and the click is aimed again. The page can also move between the press and the release
// (a tree above the element growing): the release then lands on something else and the click
// goes to neither. When the element has moved away from under the pointer by the release, that
// release and its click are stopped too and the click is aimed again.
const GUARDED = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'dblclick', 'auxclick', 'contextmenu'];
let guard = null;

function onElement(event, element) {
  const target = event.target instanceof Element ? event.target : null;
  const label = target?.closest('label');
  return event.composedPath().includes(element) || !!(label && label.control === element);
}

function onGuarded(event) {
  if (!guard) return;
  if (guard.missed === null) {
    const target = event.target instanceof Element ? event.target : null;
    if (!guard.pressed) {
      if (event.type !== 'pointerdown' && event.type !== 'mousedown') return;
      if (onElement(event, guard.element)) {
        guard.pressed = true;
        return;
      }
      guard.missed = target ? describe(target) : 'something else';
    } else {
      if (event.type !== 'pointerup' && event.type !== 'mouseup') return;
      const { element, rect } = guard;
      const now = element.getBoundingClientRect();
      const moved = ['x', 'y', 'width', 'height'].some((k) => Math.abs(rect[k] - now[k]) > 0.5);
      if (onElement(event, element) || !element.isConnected || !moved) {
        disarmGuard();
        return;
      }
      guard.missed = `${target ? describe(target) : 'something else'} (the element moved away while pressed)`;
    }
  }
  event.preventDefault();
  event.stopImmediatePropagation();
}

function armGuard(element) {
  disarmGuard();
  guard = { element, rect: element.getBoundingClientRect(), pressed: false, missed: null };
  for (const type of GUARDED) window.addEventListener(type, onGuarded, true);
}

function disarmGuard() {
  guard = null;
  for (const type of GUARDED) window.removeEventListener(type, onGuarded, true);
}

/** After a guarded click: what received the press instead of the element, or null. */
function clickMissed() {
  const missed = guard?.missed ?? null;
  disarmGuard();
  return missed;
}

async function actionPoint(steps, { position = null, force = false, enabled = true, attempt = 0, guarded = false } = {}) {
  const { element, retry, error } = single(steps);
  if (!element) return { retry, error };
  if (!force) {
    if (!isVisible(element)) return { retry: 'the element is not visible' };
    if (enabled && isDisabled(element)) return { retry: 'the element is disabled' };
  }
  const align = attempt % 2 ? 'center' : 'nearest';
  element.scrollIntoView({ block: align, inline: align, behavior: 'instant' });
  const before = element.getBoundingClientRect();
  await frame();
  await frame();
  if (!element.isConnected) return { retry: 'the element was removed' };
  const rect = element.getBoundingClientRect();
  if (!force && ['x', 'y', 'width', 'height'].some((k) => Math.abs(before[k] - rect[k]) > 0.5)) return { retry: 'the element is moving' };
  const x = Math.round(rect.left + (position ? position.x : rect.width / 2));
  const y = Math.round(rect.top + (position ? position.y : rect.height / 2));
  if (!force) {
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return { retry: 'the element is outside the viewport' };
    const hit = document.elementFromPoint(x, y);
    if (!hit) return { retry: 'nothing is drawn at the element’s point' };
    if (hit !== element && !element.contains(hit)) {
      // a label forwards its clicks to its control
      const label = hit.closest('label');
      if (!(label && label.control === element)) return { retry: `${describe(hit)} would receive the pointer instead` };
    }
    if (guarded) armGuard(element);
  }
  return { x, y };
}

// Fills a text field or an editable element as a user's paste would: selects what it holds and
// inserts the text in its place (one input event).
function fill(steps, value, { force = false } = {}) {
  const { element, retry, error } = single(steps);
  if (!element) return { retry, error };
  if (!force) {
    if (!isVisible(element)) return { retry: 'the element is not visible' };
    if (isDisabled(element)) return { retry: 'the element is disabled' };
  }
  const input = element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement;
  if (!input && !element.isContentEditable) return { error: `the element is not a text field or an editable element: ${describe(element)}` };
  if (!isEditable(element)) return { retry: 'the element is not editable' };
  const direct = ['date', 'time', 'datetime-local', 'month', 'week', 'color', 'range'];
  if (element instanceof HTMLInputElement && direct.includes(element.type)) {
    element.focus();
    element.value = value;
    if (element.value !== value) return { error: `the field does not take the value "${value}"` };
    element.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    element.dispatchEvent(new Event('change', { bubbles: true }));
    return { done: true };
  }
  element.focus();
  if (input) element.select();
  else {
    const range = document.createRange();
    range.selectNodeContents(element);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
  if (value === '') document.execCommand('delete', false);
  else document.execCommand('insertText', false, value);
  if (input && element.value !== value && element.type !== 'number') return { error: `the field holds "${element.value}" after filling "${value}"` };
  return { done: true };
}

function selectOption(steps, wanted) {
  const { element, retry, error } = single(steps);
  if (!element) return { retry, error };
  if (!(element instanceof HTMLSelectElement)) return { error: `the element is not a select: ${describe(element)}` };
  if (isDisabled(element)) return { retry: 'the element is disabled' };
  const options = [...element.options];
  const picked = wanted.map((w) => options.find((o) => o.value === w || o.label === w || normalize(o.textContent) === w));
  if (picked.some((o) => !o)) return { retry: 'no option matches yet' };
  for (const o of options) o.selected = picked.includes(o);
  element.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
  element.dispatchEvent(new Event('change', { bubbles: true }));
  return { done: picked.map((o) => o.value) };
}

// The state a waitFor asks about: attached, detached, visible or hidden.
function reached(steps, state) {
  const found = resolve(steps);
  if (found.length > 1) return { error: `the locator matches ${found.length} elements where one was wanted: ${found.slice(0, 3).map(describe).join(', ')}` };
  const el = found[0];
  switch (state) {
    case 'attached':
      return { done: !!el };
    case 'detached':
      return { done: !el };
    case 'or': {
      const either = new Set([...resolveFrom(elements, s.first, cache), ...resolveFrom(elements, s.second, cache)]);
      return inDocumentOrder(either);
    }
    case 'visible':
      return { done: !!el && isVisible(el) };
    case 'hidden':
      return { done: !el || !isVisible(el) };
    default:
      return { error: `unknown state ${state}` };
  }
}

function box(el) {
  if (!isVisible(el)) return null;
  const r = el.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
}

// Reports uncaught errors of the page to the harness (which keeps them with the page).
// A document that is going away (a reload, another address) drops its pending work: WebKitGTK
// then rejects its unfinished module loads, which is not a failure of the page.
const pending = new Set();
let reported = 0;
let leaving = false;
for (const type of ['beforeunload', 'pagehide']) window.addEventListener(type, () => (leaving = true));
function report(text) {
  if (leaving) return;
  reported++;
  const sent = fetch('/__harness/error', { method: 'POST', body: JSON.stringify({ token: window.__vozHarnessToken, text }), keepalive: true })
    .catch(() => {})
    .finally(() => pending.delete(sent));
  pending.add(sent);
}
// The engine's notice that a resize observer's callback changed sizes again in the same frame
// (it delivers the rest in the next frame) is not an error of the page.
const BENIGN = /^ResizeObserver loop (completed with undelivered notifications|limit exceeded)/;
window.addEventListener('error', (e) => {
  if (e.error == null && BENIGN.test(e.message ?? '')) return;
  report(e.error != null ? String(e.error) : `Error: ${e.message}`);
});
window.addEventListener('unhandledrejection', (e) => report(String(e.reason)));

window.__vozHarness = {
  resolve,
  single,
  actionPoint,
  clickMissed,
  fill,
  selectOption,
  reached,
  box,
  isVisible,
  isDisabled,
  isEditable,
  checkedState,
  get reported() {
    return reported;
  },
  async flushErrors() {
    await Promise.all([...pending]);
  },
};
