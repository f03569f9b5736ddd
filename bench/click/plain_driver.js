// The plain page's steps in bench/click_bench.sh, the same chapters as the application's:
// click-N, a chapter until its text is painted; memory, the long chapter opened.
(() => {
  const { waitFor, painted, calibrate, offer, drawn, report, run } = window.__clickBench;
  const params = window.__CLICK_BENCH__;
  const text = document.getElementById('text');
  const open = async (name, { path, marker }) => {
    const button = () => document.querySelector(`button[data-path="${CSS.escape(path)}"]`);
    button().scrollIntoView({ block: 'center' });
    await painted();
    const since = await offer(name, button);
    await waitFor(() => text.dataset.path === path && text.textContent.includes(marker));
    const shown = performance.now();
    await painted();
    await drawn(name, since, shown);
  };
  run(async () => {
    await calibrate();
    for (const [i, chapter] of params.chapters.entries()) await open(`click-${i}`, chapter);
    await open('memory', params.long);
    await report('memory-shown');
  });
})();
