#!/usr/bin/env python3
"""Large books, whole process: one chapter's read and save, search and the Manuscript listing
through the command runner, each run in turn with a plain-tool baseline on the same files
(cat, cp, grep -r), on generated books of 300 and 3,000 chapters (about 3,300 words each,
with a beat sheet, chapter notes and a notes folder beside every chapter).

Every figure is the median of the pairs; the ratio is the median of the per-pair ratios, and
peak is the runner's peak resident set from GNU time (the baseline's in brackets).

The first line of each book is the floor: the runner starting, answering a query that reads no
book, and ending, against the same cat.

Goals at 3,000 chapters: read and save <= 2x cat/cp, search <= 1.2x grep -r -i -c, peak
under 20 MB, listing <= 1x grep -r.

Each runner is run from a copy made in the benchmark's own folder, as an installed program is
run: a program fresh from the linker sits in the page cache in small pieces and each call of it
starts measurably slower (by about a tenth of cat's time here) than the same file once copied or
read back from disk, which is what a user's machine runs.

With --before OTHER_RUNNER (an earlier build of the runner, copied aside) each runner command
is also run with that runner in the same rounds (ours, baseline, the earlier one), and its
median and ratio to the baseline are printed on the line below, so a change is measured
against the same machine load.

    bench/large_book_bench.py [--runner build/bin/vozododer-invoke] [--before OLD_RUNNER] [--pairs 7]
                              [--chapters 300,3000]
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WORDS_PER_CHAPTER = 3334
CHAPTERS_PER_ACT = 100
EVERY_CHAPTER_WORD = "lantern"
NOWHERE_WORD = "quizzicality"


def vocabulary():
    syllables = ["ka", "ro", "mi", "ten", "sha", "lo", "ver", "an", "dus", "pe", "il", "mor",
                 "ta", "ne", "quo", "bri", "sel", "ga", "ul", "fen", "ori", "zan", "hu", "ces"]
    out = ["the", "and", "a", "of", "to", "in", "she", "he", "was", "it", "said", "over"]
    r = random.Random(42)
    while len(out) < 2000:
        out.append("".join(r.choice(syllables) for _ in range(1 + r.randrange(3))))
    return out


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def generate(root, chapters):
    vocab = vocabulary()
    r = random.Random(20251213)
    write(os.path.join(root, "book.md"), "---\ntitle: The Large Book\n---\n\n# The Large Book\n")
    order = 0
    rels = []
    acts = (chapters + CHAPTERS_PER_ACT - 1) // CHAPTERS_PER_ACT
    n = 0
    for act in range(1, acts + 1):
        order += 1000
        write(os.path.join(root, "manuscript", "act-%d.md" % act),
              "---\nid: manuscript.act%d\ntype: manuscript_unit\nunit_type: act\ntitle: \"Act %d\"\norder: %d\n---\n\n"
              "# Act %d\n" % (act, act, order, act))
        for _ in range(min(CHAPTERS_PER_ACT, chapters - n)):
            n += 1
            order += 1000
            rel = "manuscript/act-%d/chapter-%04d.md" % (act, n)
            words = [vocab[r.randrange(len(vocab))] for _ in range(WORDS_PER_CHAPTER)]
            words[r.randrange(WORDS_PER_CHAPTER)] = EVERY_CHAPTER_WORD
            body = []
            for i, w in enumerate(words):
                body.append(w)
                body.append(".\n\n" if i % 90 == 89 else (", " if i % 13 == 12 else " "))
            write(os.path.join(root, rel),
                  "---\nid: manuscript.ch%d\ntype: manuscript_unit\nunit_type: chapter\ntitle: \"Chapter %d\"\n"
                  "order: %d\ninclude_in_manuscript: true\n---\n\n# Chapter %d\n\n%s.\n"
                  % (n, n, order, n, "".join(body)))
            stem = rel[:-3]
            write(os.path.join(root, stem + ".beat-sheet.md"),
                  "---\ntype: beat_sheet\nfor: %s\n---\n\n- Opening beat\n- Turn\n- Close\n" % rel)
            write(os.path.join(root, stem + ".notes.md"),
                  "---\ntype: chapter_notes\nfor: %s\n---\n\nNotes on %s.\n" % (rel, rel))
            write(os.path.join(root, stem + ".notes", "idea.md"), "---\ntype: note\n---\n\nAn idea about %s.\n" % rel)
            rels.append(rel)
    for i in range(1, 21):
        write(os.path.join(root, "notes", "note-%d.md" % i), "---\ntype: note\ntitle: Note %d\n---\n\nSee %s.\n"
              % (i, rels[r.randrange(len(rels))]))
    return rels


def run(argv, env):
    """Wall seconds of one whole process."""
    t0 = time.perf_counter()
    p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    wall = time.perf_counter() - t0
    # grep answers 1 when nothing matched
    if p.returncode != 0 and not (argv[0] == "grep" and p.returncode == 1):
        sys.exit("%s failed (%d): %s" % (" ".join(argv[:2]), p.returncode, p.stderr.decode(errors="replace")))
    return wall


def peak_kb(argv, env):
    """Peak resident set of the command, as GNU time reports it (a child of this process would
    count the memory of the Python it was forked from)."""
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       env=env)
    return int(p.stderr.decode().strip().splitlines()[-1])


def install_copy(program, folder):
    """A copy of `program` in `folder`, made the way an installer copies a program."""
    os.makedirs(folder)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    return copy


def measure(name, ours, baseline, pairs, env, before=None, earlier=None):
    """earlier: the same command with an earlier runner, run in the same rounds."""
    a, b, c, ratios, earlier_ratios = [], [], [], [], []
    for _ in range(pairs):
        if before:
            before()
        ta = run(ours, env)
        tb = run(baseline, env)
        a.append(ta)
        b.append(tb)
        ratios.append(ta / tb)
        if earlier:
            if before:
                before()
            tc = run(earlier, env)
            c.append(tc)
            earlier_ratios.append(tc / tb)
    if before:
        before()
    peak, base_peak = peak_kb(ours, env), peak_kb(baseline, env)
    print("  %-50s %8.1f ms   %-10s %7.1f ms   ratio %5.2fx   peak %5.1f MB (%.1f MB)"
          % (name, statistics.median(a) * 1e3, " ".join(x for x in baseline[:3] if x.startswith("-") or "/" not in x),
             statistics.median(b) * 1e3,
             statistics.median(ratios), peak / 1024, base_peak / 1024))
    if earlier:
        print("  %-50s %8.1f ms   %-10s %7s      ratio %5.2fx   peak %5.1f MB"
              % ("  (the earlier runner)", statistics.median(c) * 1e3, "", "", statistics.median(earlier_ratios),
                 peak_kb(earlier, env) / 1024))
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", default=os.path.join(HERE, "..", "build", "bin", "vozododer-invoke"))
    ap.add_argument("--before", help="an earlier runner to run in the same rounds")
    ap.add_argument("--pairs", type=int, default=7)
    ap.add_argument("--chapters", default="300,3000")
    args = ap.parse_args()
    runner = os.path.abspath(args.runner)
    if not os.access(runner, os.X_OK):
        sys.exit("no runner at %s (build the vozododer-invoke target first)" % runner)
    earlier_runner = os.path.abspath(args.before) if args.before else None
    if earlier_runner and not os.access(earlier_runner, os.X_OK):
        sys.exit("no runner at %s" % earlier_runner)

    def also(argv):
        """The same command with the earlier runner, if one was given."""
        return [earlier_runner] + argv[1:] if earlier_runner else None

    def m(name, ours, baseline, pairs, env, before=None):
        measure(name, ours, baseline, pairs, env, before, also(ours))

    work = tempfile.mkdtemp(prefix="voz-large-book-")
    try:
        # the runners as installed (see above)
        runner = install_copy(runner, os.path.join(work, "runner"))
        if earlier_runner:
            earlier_runner = install_copy(earlier_runner, os.path.join(work, "earlier-runner"))
        env = dict(os.environ, HOME=work)
        env.pop("XDG_CACHE_HOME", None)
        env.pop("XDG_CONFIG_HOME", None)
        for chapters in [int(c) for c in args.chapters.split(",")]:
            book = os.path.join(work, "book-%d" % chapters)
            rels = generate(book, chapters)
            total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(book) for f in fs)
            rel = rels[len(rels) // 2]
            chapter = os.path.join(book, rel)
            with open(chapter, encoding="utf-8") as f:
                markdown = f.read()
            read_req = json.dumps({"projectPath": book, "relativePath": rel})
            save_req = json.dumps({"request": {"projectPath": book, "relativePath": rel, "markdown": markdown}})
            copy = os.path.join(work, "copy.md")
            print("%d chapters, %.0f MB, chapter %s (%d KB), %d pairs, load average %.1f:"
                  % (chapters, total / 1e6, rel, os.path.getsize(chapter) // 1024, args.pairs, os.getloadavg()[0]))
            m("the runner's start-up alone (a settings query)", [runner, "get_openai_api_key_status"],
                    ["cat", chapter], args.pairs, env)
            m("read_markdown_document", [runner, "read_markdown_document", read_req],
                    ["cat", chapter], args.pairs, env)
            m("save_markdown_document", [runner, "save_markdown_document", save_req],
                    ["cp", chapter, copy], args.pairs, env)
            m("search_project_documents, word in every chapter",
                    [runner, "search_project_documents",
                     json.dumps({"request": {"projectPath": book, "query": EVERY_CHAPTER_WORD}})],
                    ["grep", "-r", "-i", "-c", EVERY_CHAPTER_WORD, book], args.pairs, env)
            m("search_project_documents, word in none",
                    [runner, "search_project_documents",
                     json.dumps({"request": {"projectPath": book, "query": NOWHERE_WORD}})],
                    ["grep", "-r", "-i", "-c", NOWHERE_WORD, book], args.pairs, env)
            m("list_tree_entries Manuscript",
                    [runner, "list_tree_entries", json.dumps({"projectPath": book, "section": "Manuscript"})],
                    ["grep", "-r", EVERY_CHAPTER_WORD, book], args.pairs, env)
            shutil.rmtree(book)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
