// The plain page: every chapter of the book as a button; a click reads the chapter with
// `read_tree_entry` and shows its body's paragraphs in the editable element.
(() => {
  const bridge = window.__VOZODODER__;
  const { projectPath, all } = window.__CLICK_BENCH__;
  const list = document.getElementById('chapters');
  const text = document.getElementById('text');
  for (const { path, title } of all) {
    const button = document.createElement('button');
    button.type = 'button';
    button.dataset.path = path;
    button.textContent = title;
    list.append(button);
  }
  list.addEventListener('click', async (event) => {
    const button = event.target.closest('button[data-path]');
    if (!button) return;
    const doc = await bridge.invoke('read_tree_entry', { projectPath, relativePath: button.dataset.path });
    const body = doc.markdown.replace(/^---\n[\s\S]*?\n---\n/, '');
    const paragraphs = document.createDocumentFragment();
    for (const block of body.split(/\n{2,}/)) {
      const p = document.createElement('p');
      p.textContent = block;
      paragraphs.append(p);
    }
    text.dataset.path = button.dataset.path;
    text.replaceChildren(paragraphs);
  });
})();
