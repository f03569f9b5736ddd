// Loaded beside the real interface by bench/click_bench.sh: opens the book, then clicks
// chapters in the Manuscript tree one after another and times each click until the chapter's
// text has been painted (the frame after the one that drew it, the rule of the first screen),
// reporting every figure to the benchmark through the bridge (a command the trace records).
(() => {
  const bridge = window.__VOZODODER__;
  const report = (what) => (bridge ? bridge.invoke('report:' + what).catch(() => {}) : Promise.resolve());
  const params = window.__CLICK_BENCH__;
  // Resolves once find() answers something, looking again after every change to the page.
  const waitFor = (find, ms = 60000) =>
    new Promise((resolve, reject) => {
      const found = find();
      if (found) return resolve(found);
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error('timed out'));
      }, ms);
      const observer = new MutationObserver(() => {
        const f = find();
        if (!f) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve(f);
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const row = (path) => document.querySelector(`[data-tree-row="${CSS.escape(path)}"] [data-row-open]`);

  (async () => {
    (await waitFor(() => document.querySelector('[data-library-book]'))).click();
    // the manuscript's rows, once the book's tree has been listed
    await waitFor(() => document.querySelector('[data-tree-section="Manuscript"] [data-kind="act"], [data-tree-section="Manuscript"] [data-kind="chapter"]'));
    // The tree draws only the rows in view: a chapter further down is found by scrolling the
    // pane down a view at a time (the chapters come in reading order), unfolding its act.
    const tree = document.querySelector('[data-tree-section="Manuscript"]');
    let pane = tree.parentElement;
    while (pane && !/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
    const reveal = async (path, act) => {
      for (let wrapped = false; !row(path); ) {
        const fold = document.querySelector(`[data-tree-row="${CSS.escape(act)}"] button[aria-expanded="false"]`);
        if (fold) fold.click();
        else {
          const before = pane.scrollTop;
          pane.scrollTop = before + pane.clientHeight / 2;
          if (pane.scrollTop === before) {
            if (wrapped) throw new Error(`no row for ${path}`);
            wrapped = true;
            pane.scrollTop = 0;
          }
        }
        await painted();
      }
      return row(path);
    };
    for (const { path, act, marker } of params.chapters) {
      const open = await reveal(path, act);
      open.scrollIntoView({ block: 'center' });
      await painted();
      const started = performance.now();
      open.click();
      await waitFor(() => {
        const editor = document.querySelector(`[data-prose-editor="${CSS.escape(path)}"] .prose-editor`);
        return editor && editor.textContent.includes(marker) ? editor : null;
      });
      await painted();
      await report(`click-drawn ${(performance.now() - started).toFixed(1)}`);
    }
    await report('click-done');
  })().catch((e) => report(`driver-failed ${e}`));
})();
