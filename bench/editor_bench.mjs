#!/usr/bin/env node
// The writing workspace against the real back end (through the test host), in WebKitGTK (the
// desktop shell's engine, through WebKitWebDriver) and in Chromium, one after the other:
//
//   typing   200 keys typed into chapters of 10,000, 30,000 and 100,000 words, half way down
//            (scrolled there and the cursor put into the first paragraph in view): the time
//            from each key as the page receives it to the change being in the editor's
//            document (every handler of the key and its microtasks done), and to the frame after
//            the one that drew it (the key's change laid out and painted); median and 95th
//            percentile. Baseline: the same keys typed into a plain editable element holding the
//            same paragraphs, drawn as the interface draws them, in a page of its own (nothing
//            else to it). Every chapter and its baseline are open in pages of their own at once,
//            and the keys are typed in rounds: a run of 20 into each length in turn, each run
//            followed by one into that length's baseline, so a length is set against its
//            baseline, and lengths against each other, in the same moments of the machine (the
//            ratio: the median over the rounds of the editor's run mean to the mean of the
//            baseline's run after it). Where an editor key's time goes: from the press to the
//            engine's input event (the engine's own edit: its layout, selection and spelling work)
//            and the editor's own handling (its mutation observer, which reads the edit and
//            updates the view). Also the longest task seen while typing with pauses (when the
//            chapter's Markdown is written), where the engine reports long tasks.
//   tree     the Manuscript section of a synthetic book of 300 chapters in 3 acts unfolded
//            from the sidebar (a click on its header, the tree already loaded) until its rows
//            are drawn (the tree draws the rows that fill its view); median of 11. Baseline: 300 plain list rows made and drawn
//            in the same page.
//
// Goals, in WebKitGTK: typing median under 16 ms and p95 under 33 ms a key at 100,000 words to
// the painted frame, at most 1.2 times the plain element (the paired runs' ratio, to the painted
// frame), and flat from 10,000 to 100,000 words (the median over the rounds of the mean of the
// run at 100,000 to the one at 10,000, at most 1.2); tree under 200 ms. Build first
// (scripts/test.sh or cmake --build build), then:
//
//   node bench/editor_bench.mjs                 # both engines
//   VOZ_UI_ENGINE=webkit node bench/editor_bench.mjs --one   # one engine
//
// KEYS=n types n keys at each size instead of 200; SIZES=a,b,… types into chapters of those lengths.
import { mkdirSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { words } from './words.mjs';

const KEYS = Number(process.env.KEYS ?? 200);
const SIZES = process.env.SIZES ? process.env.SIZES.split(',').map(Number) : [10_000, 30_000, 100_000];
const RUN = 20;
const TREE_RUNS = 11;

function paragraph(word, n) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(i === 7 ? `*${word()}*` : word());
  return `${out.join(' ')}.`;
}

function longChapter(totalWords) {
  const word = words(7);
  const parts = ['# The Long Chapter'];
  for (let written = 0, i = 0; written < totalWords; i++) {
    if (i > 0 && i % 40 === 0) parts.push(`## Scene: Part ${i / 40}`);
    parts.push(paragraph(word, 100));
    written += 100;
  }
  return `---\ntitle: The Long Chapter\nunit_type: chapter\norder: 1\ninclude_in_manuscript: true\n---\n\n${parts.join('\n\n')}\n`;
}

function writeFiles(folder, files) {
  for (const [relative, text] of Object.entries(files)) {
    const file = path.join(folder, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
}

function syntheticBook() {
  const word = words(42);
  const files = { 'book.md': '---\ntitle: Three Hundred\n---\n\n# Three Hundred\n' };
  for (let act = 1; act <= 3; act++) {
    files[`manuscript/act-${act}.md`] = `---\ntitle: Act ${act}\nunit_type: act\norder: ${act}\n---\n`;
    for (let c = 1; c <= 100; c++) {
      const n = (act - 1) * 100 + c;
      const name = `chapter-${String(n).padStart(3, '0')}`;
      const body = Array.from({ length: 30 }, () => paragraph(word, 110)).join('\n\n');
      files[`manuscript/act-${act}/${name}.md`] =
        `---\ntitle: Chapter ${n}\nunit_type: chapter\norder: ${c}\ninclude_in_manuscript: true\n---\n\n${body}\n`;
      if (c % 10 === 0) files[`notes/note-${n}.md`] = `---\ntitle: Note ${n}\ntype: note\nlinked_chapter: manuscript/act-${act}/${name}.md\n---\n\nA note.\n`;
    }
  }
  return files;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
/** The means of the runs of `RUN` keys, in the order typed. */
const runMeans = (keys) => {
  const means = [];
  for (let i = 0; i + RUN <= keys.length; i += RUN) means.push(mean(keys.slice(i, i + RUN)));
  return means;
};
/**
 * The median, over the interleaved runs, of the ratio of a run's mean in the editor to the mean
 * of the baseline's run typed right after it: each pair shares the machine's moment, and means
 * of a run are not held to the whole milliseconds WebKitGTK's clock gives each key.
 */
const pairedRatio = (editor, baseline) => {
  const after = runMeans(baseline);
  return median(runMeans(editor).slice(0, after.length).map((m, i) => m / after[i]));
};
/** The median of the runs' means: steadier than the median key where the clock gives whole milliseconds. */
const runMean = (keys) => median(runMeans(keys));
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const ms = (x) => `${x.toFixed(2)} ms`;

// Without --one, the benchmark runs itself once in each engine and sets the figures side by side.
if (!process.argv.includes('--one')) {
  const results = {};
  for (const engine of ['webkit', 'chromium']) {
    console.log(`---- ${engine}`);
    const run = spawnSync(process.execPath, [fileURLToPath(import.meta.url), '--one'], {
      env: { ...process.env, VOZ_UI_ENGINE: engine },
      stdio: ['ignore', 'pipe', 'inherit'],
      encoding: 'utf8',
    });
    const lines = run.stdout.split('\n');
    for (const line of lines) if (line && !line.startsWith('{')) console.log(line);
    const found = lines.find((line) => line.startsWith('{"typing"'));
    if (run.status !== 0 || !found) {
      console.log(`${engine}: the benchmark failed (status ${run.status})`);
      process.exitCode = 1;
      continue;
    }
    results[engine] = JSON.parse(found).typing;
  }
  console.log('\nkey to painted frame, by engine and chapter length (baseline: a plain editable element in a page of its own, typed into in turn with the editor)');
  for (const [engine, sizes] of Object.entries(results)) {
    for (const r of sizes)
      console.log(
        `  ${engine.padEnd(8)} ${r.words.toLocaleString('en-US').padStart(7)} words   median ${ms(r.median)}  p95 ${ms(r.p95)}   baseline median ${ms(r.baseMedian)}   ratio of pairs ${r.pairedRatio.toFixed(2)} (of the medians ${(r.median / r.baseMedian).toFixed(2)}; to the change in the document ${r.changeRatio.toFixed(2)})`,
      );
  }
  const webkit = results.webkit;
  if (webkit) {
    const [small, , large] = webkit;
    // each round typed a run into every length in turn: the ratio of the longest's run to the
    // shortest's in the same round
    const flat = median(large.runMeans.map((m, i) => m / small.runMeans[i]));
    const goals = [
      [`median under 16 ms at 100,000 words (${ms(large.median)})`, large.median < 16],
      [`p95 under 33 ms at 100,000 words (${ms(large.p95)})`, large.p95 < 33],
      [`at most 1.2 times the plain element, median of the paired runs' ratios (${large.pairedRatio.toFixed(2)}; of the medians ${(large.median / large.baseMedian).toFixed(2)})`, large.pairedRatio <= 1.2],
      [`flat from 10,000 to 100,000 words, median of the rounds' ratios (${flat.toFixed(2)} times; of the runs' means ${(large.runMean / small.runMean).toFixed(2)}, of the medians ${(large.median / small.median).toFixed(2)})`, flat <= 1.2],
    ];
    console.log('goals in WebKitGTK:');
    for (const [goal, met] of goals) console.log(`  ${goal} — ${met ? 'met' : 'NOT met'}`);
  }
  process.exit();
}

const { startSession } = await import('../tests/ui/harness.mjs');
const session = await startSession({
  prepare(home) {
    const library = path.join(home, 'Documents', 'Vozododer');
    for (const words of SIZES)
      writeFiles(path.join(library, `long-chapter-${words}`), {
        'book.md': `---\ntitle: Chapter of ${words.toLocaleString('en-US')} words\n---\n`,
        'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
        [`manuscript/act-1/chapter-${words}.md`]: longChapter(words),
      });
    writeFiles(path.join(library, 'three-hundred'), syntheticBook());
  },
});

/**
 * In the page: `window.__treeShown()` tells whether the Manuscript section's chapter rows are
 * drawn: all of them, or (the tree draws only the rows in view) as many as fill the tree's view.
 */
function installTreeShown() {
  window.__treeShown = () => {
    const section = document.querySelector('[data-tree-section="Manuscript"]');
    const rows = section ? section.querySelectorAll('[data-kind="chapter"]') : [];
    if (rows.length >= 300) return true;
    if (rows.length === 0) return false;
    let scroller = section.parentElement;
    while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
    const bottom = Math.min(innerHeight, scroller ? scroller.getBoundingClientRect().bottom : innerHeight);
    return rows[rows.length - 1].getBoundingClientRect().bottom >= bottom - 28;
  };
}

/** In the page, before its scripts: the time spent in mutation observers' callbacks, summed. */
function countObserverTime() {
  window.__observerTime = 0;
  const Observer = window.MutationObserver;
  window.MutationObserver = class extends Observer {
    constructor(callback) {
      super((records, observer) => {
        const start = performance.now();
        try {
          callback(records, observer);
        } finally {
          window.__observerTime += performance.now() - start;
        }
      });
    }
  };
}

/**
 * In the page: records each key's time as the page receives it, its input event, the time its
 * handlers and their microtasks are done (when a message posted from its input arrives), the
 * frame after the one that drew the change (laid out and painted), and the mutation observers'
 * time meanwhile, into `window.__keys`.
 */
function recordKeys() {
  window.__keys = [];
  // keys wait in order for their input
  const waiting = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = (event) => {
    const key = event.data;
    const done = performance.now();
    const observed = (window.__observerTime ?? 0) - key.observedBefore;
    requestAnimationFrame(() =>
      setTimeout(() =>
        window.__keys.push({ target: key.target, input: key.input - key.at, change: done - key.at, observer: observed, frame: performance.now() - key.at }),
      ),
    );
  };
  document.addEventListener(
    'keydown',
    (e) => waiting.push({ at: performance.now(), target: e.target.id === 'bench-baseline' ? 'baseline' : 'editor', observedBefore: window.__observerTime ?? 0 }),
    true,
  );
  document.addEventListener(
    'input',
    () => {
      const key = waiting.shift();
      if (!key) return;
      key.input = performance.now();
      channel.port2.postMessage(key);
    },
    true,
  );
}

/** In the page: a plain editable element holding `paragraphs`. */
function addBaseline(paragraphs) {
  const area = document.createElement('div');
  area.id = 'bench-baseline';
  area.contentEditable = 'true';
  area.setAttribute('aria-label', 'baseline');
  area.style.cssText = 'position:fixed;left:0;bottom:0;width:600px;height:160px;overflow:auto;z-index:99;background:white;white-space:pre-wrap';
  for (const text of paragraphs) {
    const p = document.createElement('p');
    p.textContent = text;
    area.append(p);
  }
  document.body.append(area);
}

/** In the page: the cursor into the baseline's middle paragraph. */
function placeInBaseline() {
  const area = document.getElementById('bench-baseline');
  area.focus();
  const paragraphs = area.querySelectorAll('p');
  const text = paragraphs[Math.floor(paragraphs.length / 2)].firstChild;
  const range = document.createRange();
  range.setStart(text, 5);
  range.collapse(true);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}

const letters = 'the quick brown fox jumps over the lazy dog ';

/** Types `RUN` keys from letter `from` on and waits until `label`'s keys reach `until`. */
async function typeRun(page, from, label, until) {
  for (let i = 0; i < RUN; i++) await page.keyboard.type(letters[(from + i) % letters.length], { delay: 15 });
  await page.waitForFunction(([l, n]) => window.__keys.filter((k) => k.target === l).length >= n, [label, until]);
}

/** The plain element with the chapter's paragraphs, drawn as the interface draws them, in a page of its own. */
async function openAlone(paragraphs, look) {
  // an empty page of the same origin (the interface itself, as it starts, puts the focus on the
  // page, which may take it from the element typed into)
  const page = await session.openPage({ bridge: false, url: '/__harness/blank' });
  await page.evaluate(addBaseline, paragraphs);
  await page.evaluate(
    ([area, paragraph]) => {
      Object.assign(document.getElementById('bench-baseline').style, area);
      for (const p of document.querySelectorAll('#bench-baseline p')) Object.assign(p.style, paragraph);
    },
    [look.area, look.paragraph],
  );
  await page.evaluate(recordKeys);
  return page;
}

/** Opens the chapter of `words` words in a page of its own, with its baseline beside it. */
async function openChapter(words) {
  const page = await session.openPage({ init: countObserverTime });
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  const title = `Chapter of ${words.toLocaleString('en-US')} words`;
  await controls.locator('[data-library-book]').filter({ hasText: title }).click();
  await controls.getByRole('button', { name: `Open ${title}` }).waitFor({ timeout: 120_000 });
  // each book's chapter has a path of its own: the page may still show the book before
  const chapter = `manuscript/act-1/chapter-${words}.md`;
  await page.locator(`[data-tree-row="${chapter}"] [data-row-open]`).click();
  const editor = page.locator(`[data-prose-editor="${chapter}"] .prose-editor`);
  await editor.waitFor();
  // a long chapter draws only the blocks near the view once it has been laid out whole
  await page.waitForFunction(() => {
    const root = document.querySelector('.prose-editor');
    return root && (root.childElementCount < 40 || root.querySelector(':scope > .prose-far'));
  });
  // the chapter's blocks as the editor shows them (the whole text drawn for a moment)
  const paragraphs = await editor.evaluate((el) => {
    el.drawWholeText?.(true);
    const texts = [...el.children].map((c) => c.textContent);
    el.drawWholeText?.(false);
    return texts;
  });
  const shownWords = paragraphs.join(' ').split(/\s+/).filter(Boolean).length;

  // how the interface draws a plain editable element's text, for the same paragraphs in such an
  // element in a page of its own (nothing else to it): what the browser itself needs for a key
  await page.evaluate(addBaseline, paragraphs);
  const look = await page.evaluate(() => {
    const area = document.getElementById('bench-baseline');
    const of = (el, names) => Object.fromEntries(names.map((name) => [name, getComputedStyle(el)[name]]));
    const text = ['fontFamily', 'fontSize', 'fontWeight', 'lineHeight', 'letterSpacing', 'color'];
    const drawn = { area: of(area, text), paragraph: of(area.querySelector('p'), [...text, 'marginTop', 'marginBottom']) };
    area.remove();
    return drawn;
  });
  await page.evaluate(recordKeys);
  const alone = await openAlone(paragraphs, look);

  // the cursor goes into the paragraph at the top of the view half way down the chapter, as
  // an author scrolls there and clicks (blocks far from the view are not drawn, so a selection
  // cannot be put straight into the middle paragraph)
  const placeInEditor = async () => {
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const scroller = document.querySelector('[data-editor-scroll]');
          const middle = Math.round(scroller.scrollHeight / 2);
          if (Math.abs(scroller.scrollTop - middle) > scroller.clientHeight) scroller.scrollTop = middle;
          requestAnimationFrame(() => requestAnimationFrame(resolve));
        }),
    );
    await page.evaluate(() => {
      const root = document.querySelector('.prose-editor');
      root.focus();
      const view = document.querySelector('[data-editor-scroll]').getBoundingClientRect();
      const inView = [...root.querySelectorAll('p')].filter((p) => {
        const box = p.getBoundingClientRect();
        return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;
      });
      const text = inView[0].firstChild;
      const range = document.createRange();
      range.setStart(text, 5);
      range.collapse(true);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
  };
  return { page, alone, shownWords, placeInEditor };
}

/** One round of a chapter: a run of keys into its editor, then one into its baseline's page. */
async function typeRound({ page, alone, placeInEditor }, typed) {
  for (const [shown, place, label] of [
    [page, placeInEditor, 'editor'],
    [alone, () => alone.evaluate(placeInBaseline), 'baseline'],
  ]) {
    await shown.bringToFront();
    await place();
    await shown.waitForTimeout(50);
    await typeRun(shown, typed, label, typed + RUN);
  }
}

/** The figures of a chapter's keys (typing with pauses too, in the longest); its pages are closed. */
async function chapterFigures({ page, alone, shownWords, placeInEditor }, withPauses) {
  const keys = [...(await page.evaluate(() => window.__keys)), ...(await alone.evaluate(() => window.__keys))];
  const of = (target, field) => keys.filter((k) => k.target === target).map((k) => k[field]);

  const result = {
    words: shownWords,
    median: median(of('editor', 'frame')),
    p95: p95(of('editor', 'frame')),
    baseMedian: median(of('baseline', 'frame')),
    pairedRatio: pairedRatio(of('editor', 'frame'), of('baseline', 'frame')),
    changeRatio: pairedRatio(of('editor', 'change'), of('baseline', 'change')),
    runMean: runMean(of('editor', 'frame')),
    runMeans: runMeans(of('editor', 'frame')),
  };
  console.log(`typing into a chapter of ${shownWords.toLocaleString('en-US')} words, ${of('editor', 'change').length} keys (baseline: a plain editable element in a page of its own, ${of('baseline', 'change').length} keys, in turn)`);
  console.log(`  key to painted frame            median ${ms(result.median)}  p95 ${ms(result.p95)}   baseline median ${ms(result.baseMedian)}  p95 ${ms(p95(of('baseline', 'frame')))}   ratio of pairs ${result.pairedRatio.toFixed(2)} (of the medians ${(result.median / result.baseMedian).toFixed(2)})`);
  console.log(`  key to change in the document   median ${ms(median(of('editor', 'change')))}  p95 ${ms(p95(of('editor', 'change')))}   baseline median ${ms(median(of('baseline', 'change')))}  p95 ${ms(p95(of('baseline', 'change')))}   ratio of pairs ${result.changeRatio.toFixed(2)}`);
  console.log(`  of an editor key: key to the engine's input event median ${ms(median(of('editor', 'input')))} (baseline ${ms(median(of('baseline', 'input')))}), the editor's own handling median ${ms(median(of('editor', 'observer')))}`);
  console.log(`  means: key to change ${ms(mean(of('editor', 'change')))} (median of the runs' ${ms(result.runMean)}; baseline ${ms(mean(of('baseline', 'change')))}), key to input event ${ms(mean(of('editor', 'input')))} (baseline ${ms(mean(of('baseline', 'input')))}), the editor's own handling ${ms(mean(of('editor', 'observer')))}`);

  // typing with pauses: the chapter's Markdown is written while the author rests (long tasks
  // are reported by Chromium only)
  if (withPauses && (await page.evaluate(() => PerformanceObserver.supportedEntryTypes.includes('longtask')))) {
    await page.evaluate(() => {
      window.__longest = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
      }).observe({ type: 'longtask' });
    });
    await placeInEditor();
    for (let i = 0; i < 5; i++) {
      await page.keyboard.type('pause ');
      await page.waitForTimeout(1200);
    }
    const longest = await page.evaluate(() => window.__longest);
    console.log(`  longest task while typing with pauses (the Markdown written): ${longest ? ms(longest) : 'none over 50 ms'}`);
  }
  await page.close();
  await alone.close();
  return result;
}

try {
  // every chapter is open at once and the lengths take turns, run by run: a comparison between
  // two lengths shares the machine's moments as the one with the baseline does
  const chapters = [];
  for (const words of SIZES) chapters.push(await openChapter(words));
  for (let typed = 0; typed < KEYS; typed += RUN) for (const chapter of chapters) await typeRound(chapter, typed);
  const results = [];
  for (const [i, chapter] of chapters.entries()) results.push(await chapterFigures(chapter, i === chapters.length - 1));

  const page = await session.openPage();
  const controls = page.getByRole('complementary', { name: 'Project controls' });

  // ---- tree -------------------------------------------------------------------------------
  await controls.locator('[data-library-book]').filter({ hasText: 'Three Hundred' }).click();
  await controls.getByRole('button', { name: 'Open Three Hundred' }).waitFor({ timeout: 120_000 });
  await page.evaluate(installTreeShown);
  await page.waitForFunction(() => window.__treeShown(), null, { timeout: 60_000 });
  const header = controls.locator('[data-section-header="Manuscript"]');
  const tree = [];
  const plain = [];
  for (let run = 0; run < TREE_RUNS; run++) {
    await header.click(); // fold
    await page.waitForFunction(() => !document.querySelector('[data-tree-section="Manuscript"]'));
    await page.waitForTimeout(100);
    tree.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const shown = window.__treeShown;
            const start = performance.now();
            document.querySelector('[data-section-header="Manuscript"]').click();
            const check = () => {
              if (shown()) resolve(performance.now() - start);
              else requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
      ),
    );
    plain.push(
      await page.evaluate(
        (titles) =>
          new Promise((resolve) => {
            const start = performance.now();
            const list = document.createElement('ul');
            for (const title of titles) {
              const item = document.createElement('li');
              const button = document.createElement('button');
              button.textContent = title;
              item.append(button);
              list.append(item);
            }
            document.body.append(list);
            requestAnimationFrame(() => {
              const took = performance.now() - start;
              list.remove();
              resolve(took);
            });
          }),
        Array.from({ length: 303 }, (_, i) => `Chapter ${i + 1}`),
      ),
    );
  }

  console.log(`tree of 300 chapters in 3 acts, unfolded from the sidebar, ${TREE_RUNS} runs`);
  console.log(`  median ${ms(median(tree))} (min ${ms(Math.min(...tree))}, max ${ms(Math.max(...tree))})   baseline 303 plain rows median ${ms(median(plain))}   ratio ${(median(tree) / median(plain)).toFixed(2)}`);
  console.log(`  goal: under 200 ms — ${median(tree) < 200 ? 'met' : 'NOT met'}`);
  await page.close();
  console.log(JSON.stringify({ typing: results }));
} finally {
  await session.close();
}
