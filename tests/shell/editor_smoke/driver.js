// Loaded beside the real interface in the test window: opens the book's chapter, puts the
// cursor at the end of its text and tells the test (through the bridge, as a command the
// trace records) that it can type now. The keys themselves come from X.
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
  const chapter = 'manuscript/act-1/chapter-1.md';
  (async () => {
    (await waitFor(() => document.querySelector('[data-library-book]'))).click();
    (await waitFor(() => document.querySelector(`[data-tree-row="${chapter}"] [data-row-open]`))).click();
    const editor = await waitFor(() => document.querySelector(`[data-prose-editor="${chapter}"] .prose-editor`));
    editor.focus();
    const paragraphs = editor.querySelectorAll('p');
    const range = document.createRange();
    range.selectNodeContents(paragraphs[paragraphs.length - 1]);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    await report('editor-ready');
  })().catch(() => report('driver-failed'));
})();
