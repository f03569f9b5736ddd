// Loaded beside the real interface in the test window: opens the book's chapter and tells the
// test (through the bridge, as commands the trace records) where to press and what the page
// holds. The keys and presses themselves come from X.
//
//   pointer:SX:SY:CX:CY   the pointer moved: its place on the screen and in the page
//   editor-ready          the chapter is open; then, as the test presses them, at:NAME:X:Y
//                         gives the page's centre of focus-mode, exit-focus-mode, text,
//                         nonfiction and next, for the new-book wizard over the chapter
//   text-unchanged / text-changed   the chapter's text once the wizard took its keys
//   caret-at-end          the wizard is gone and the caret is at the end of the text
(() => {
  const bridge = window.__VOZODODER__;
  const report = (what) => (bridge ? bridge.invoke('report:' + what).catch(() => {}) : Promise.resolve());
  const waitFor = async (find) => {
    for (let i = 0; i < 600; i++) {
      const found = find();
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error('timed out');
  };
  addEventListener('mousemove', (e) => report(`pointer:${e.screenX}:${e.screenY}:${e.clientX}:${e.clientY}`));
  const at = (name, element) => {
    const box = element.getBoundingClientRect();
    return report(`at:${name}:${Math.round(box.left + box.width / 2)}:${Math.round(box.top + box.height / 2)}`);
  };
  const shown = (element) => element && element.getClientRects().length > 0;
  const button = (name) =>
    waitFor(() =>
      [...document.querySelectorAll('button')].find(
        (b) => shown(b) && (b.getAttribute('aria-label') ?? b.textContent.trim()) === name,
      ),
    );
  const caretAtEnd = (editor) => {
    editor.focus();
    const paragraphs = editor.querySelectorAll('p');
    const range = document.createRange();
    range.selectNodeContents(paragraphs[paragraphs.length - 1]);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  };
  const chapter = 'manuscript/act-1/chapter-1.md';
  (async () => {
    (await waitFor(() => document.querySelector('[data-library-book]'))).click();
    (await waitFor(() => document.querySelector(`[data-tree-row="${chapter}"] [data-row-open]`))).click();
    const editor = await waitFor(() => document.querySelector(`[data-prose-editor="${chapter}"] .prose-editor`));
    await waitFor(() => editor.querySelector('p'));
    const before = editor.innerText;
    await report('editor-ready');

    // focus mode on and off, a press in the text, then the wizard (Ctrl+N) over the chapter
    await at('focus-mode', await button('Focus mode'));
    await at('exit-focus-mode', await button('Exit focus mode'));
    await waitFor(() => !document.querySelector('[data-focus-bar]') && shown(editor));
    await at('text', editor.querySelector('p'));
    const wizard = await waitFor(() => document.querySelector('[data-wizard]'));
    const nonfiction = await waitFor(() =>
      [...wizard.querySelectorAll('[role="radio"]')].find((r) => r.textContent.includes('Nonfiction')),
    );
    await at('nonfiction', nonfiction);
    await waitFor(() => nonfiction.getAttribute('data-state') === 'checked');
    await at('next', await button('Next'));
    // the keys typed before Next are handled by the time the next step shows
    await waitFor(() => [...wizard.querySelectorAll('h2')].some((h) => h.textContent === 'Let’s start with the basics.'));
    await report(editor.innerText === before ? 'text-unchanged' : 'text-changed');
    await waitFor(() => !document.querySelector('[data-wizard]'));
    caretAtEnd(editor);
    await report('caret-at-end');
  })().catch(() => report('driver-failed'));
})();
