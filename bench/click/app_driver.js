// Loaded beside the real interface by bench/click_bench.sh. Each step offers something to click
// (a book in the library, a chapter in the Manuscript tree) and waits for the benchmark's real
// click on it; the step's time runs from the press until what it opens has been painted.
//   book-first   the large book opened first in this process: until its tree's rows are painted
//   other-N      another book opened (not judged); book-N the large book opened again
//   click-N      a chapter of the large book: until its text is painted
//   memory       the long chapter opened, for the benchmark to read the processes' memory
(() => {
  const { waitFor, painted, calibrate, offer, drawn, report, run } = window.__clickBench;
  const params = window.__CLICK_BENCH__;
  const row = (path) => document.querySelector(`[data-tree-row="${CSS.escape(path)}"] [data-row-open]`);
  const bookRow = (title) => [...document.querySelectorAll('[data-library-book]')].find((b) => b.textContent.includes(title));
  const treeOf = (path) => () => document.querySelector(`[data-tree-section="Manuscript"] [data-tree-row="${CSS.escape(path)}"]`);
  const editorShowing = (path, marker) => () => {
    const editor = document.querySelector(`[data-prose-editor="${CSS.escape(path)}"] .prose-editor`);
    return editor && editor.textContent.includes(marker) ? editor : null;
  };

  // Opens a book with a real click and times it until the row at `shows` is painted.
  const openBook = async (name, title, shows) => {
    const since = await offer(name, () => bookRow(title));
    await waitFor(treeOf(shows)).catch((e) => {
      const current = document.querySelector('[data-current-book]')?.textContent?.trim();
      const sections = [...document.querySelectorAll('[data-tree-section]')].map(
        (s) => `${s.dataset.treeSection}: ${[...s.querySelectorAll('[data-tree-row]')].map((r) => r.dataset.treeRow).slice(0, 5).join(' ')}`,
      );
      throw new Error(`${e.message}; current book ${current}; ${sections.join('; ')}`);
    });
    const shown = performance.now();
    await painted();
    await drawn(name, since, shown);
  };

  run(async () => {
    await calibrate();
    await openBook('book-first', params.large, params.firstAct);
    for (let i = 0; i < params.reopenings; i++) {
      await openBook(`other-${i}`, params.small, params.smallRow);
      await openBook(`book-${i}`, params.large, params.firstAct);
    }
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
            if (wrapped) {
              const rows = [...document.querySelectorAll('[data-tree-section="Manuscript"] [data-tree-row]')];
              const shown = rows.map((r) => `${r.dataset.treeRow}:${r.querySelector('button[aria-expanded]')?.getAttribute('aria-expanded') ?? '-'}`);
              throw new Error(`no row for ${path} (${pane.scrollTop}/${pane.scrollHeight}/${pane.clientHeight}; ${rows.length} rows: ${shown.slice(0, 8).join(' ')} ... ${shown.slice(-8).join(' ')})`);
            }
            wrapped = true;
            pane.scrollTop = 0;
          }
        }
        await painted();
      }
      row(path).scrollIntoView({ block: 'center' });
      await painted();
    };
    const open = async (name, { path, act, marker }) => {
      await reveal(path, act);
      const since = await offer(name, () => row(path));
      await waitFor(editorShowing(path, marker));
      const shown = performance.now();
      await painted();
      await drawn(name, since, shown);
    };
    for (const [i, chapter] of params.chapters.entries()) await open(`click-${i}`, chapter);
    await open('memory', params.long);
    await report('memory-shown');
  });
})();
