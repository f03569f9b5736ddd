#!/usr/bin/env python3
"""Large books as the author feels them: each command run in the living process (the runner's
serve mode, one long-lived process as the application is), on generated books of 1, 300 and
3,000 chapters (about 333 words each, about a million words at 3,000, with a beat sheet,
chapter notes and a notes folder beside every chapter).

Each round calls every command once on every book, in turn, beside its baseline: a plain
process speaking the same protocol over the same kind of pipe (bench/baseline_serve.py, also
long-lived), which does the command's plain work with Python's standard library: a read reads
the chapter, a save writes the same bytes and makes them durable (fsync), a listing of the
Manuscript tree writes out the same answer's bytes, a search reads the same chapters in reading
order, counting the word, until 100 are found (the answer's limit) or every chapter was read, as
the search does. Opening a book (`inspect_project`, which brings the book's index up to date) is
set against opening the 1-chapter book. Figures are p50 and p95 of the calls' wall time as the
client sees it (request written to answer read); CPU is the time all threads of the process spent
on the call (from /proc, for both processes). Ratios are medians of the per-round ratios: a book
against the 1-chapter book in the same round, ours against the baseline in the same round (the
order of the two turning from round to round).

Where a listing's time goes is shown beside it: the rows and bytes of its answer, and Python's
json.dumps writing the same rows.

The first read after the application starts is timed apart: a new serve process is started,
answers a request that reads no book, and is then asked to read a chapter of the book (nothing
of the book is known to it yet). So is the first opening of each book in the living process.

Goals at 3,000 chapters: read, save and list each <= 1.5x its figure at 1 chapter; an unchanged
book's opening <= 5x the 1-chapter book's; search <= 1x the baseline (both words); the first read
after start <= 100 ms.

    bench/large_book_bench.py [--runner build/bin/vozododer-invoke] [--calls 200] [--chapters 1,300,3000]
    bench/large_book_bench.py --generate FOLDER [--chapters 3000]   (makes one book; prints its chapters)
"""
import argparse
import fcntl
import glob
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
WORDS_PER_CHAPTER = 333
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
    """Writes the book; answers its chapters as {"path", "act", "marker"} in reading order (the
    marker is a word found only at the start of that chapter's text)."""
    vocab = vocabulary()
    r = random.Random(20251213)
    write(os.path.join(root, "book.md"), "---\ntitle: The Large Book\n---\n\n# The Large Book\n")
    order = 0
    out = []
    acts = (chapters + CHAPTERS_PER_ACT - 1) // CHAPTERS_PER_ACT
    n = 0
    for act in range(1, acts + 1):
        order += 1000
        act_rel = "manuscript/act-%d.md" % act
        write(os.path.join(root, act_rel),
              "---\nid: manuscript.act%d\ntype: manuscript_unit\nunit_type: act\ntitle: \"Act %d\"\norder: %d\n---\n\n"
              "# Act %d\n" % (act, act, order, act))
        for _ in range(min(CHAPTERS_PER_ACT, chapters - n)):
            n += 1
            order += 1000
            rel = "manuscript/act-%d/chapter-%04d.md" % (act, n)
            marker = "Opening%04d" % n
            words = [vocab[r.randrange(len(vocab))] for _ in range(WORDS_PER_CHAPTER)]
            words[r.randrange(1, WORDS_PER_CHAPTER)] = EVERY_CHAPTER_WORD
            words[0] = marker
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
            out.append({"path": rel, "act": act_rel, "marker": marker})
    for i in range(1, 21):
        write(os.path.join(root, "notes", "note-%d.md" % i), "---\ntype: note\ntitle: Note %d\n---\n\nSee %s.\n"
              % (i, out[r.randrange(len(out))]["path"]))
    return out


class Served:
    """A process speaking the serve protocol: the runner in serve mode, or the baseline."""

    def __init__(self, argv, env):
        # the answers come through a pipe and a buffer that hold a whole listing of the largest
        # book, so that a long answer line is not read in many small pieces
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=1 << 20)
        try:
            fcntl.fcntl(self.p.stdout.fileno(), fcntl.F_SETPIPE_SZ, 1 << 20)
        except (AttributeError, OSError):
            pass  # the pipe keeps its size: long answers are read in pieces
        self.out = self.p.stdout

    def cpu_ns(self):
        """CPU time of all the process's threads so far."""
        total = 0
        for f in glob.glob("/proc/%d/task/*/schedstat" % self.p.pid):
            try:
                with open(f) as s:
                    total += int(s.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
        return total

    def call(self, line):
        """(wall seconds, CPU seconds) of one request; fails on an error answer."""
        c0 = self.cpu_ns()
        t0 = time.perf_counter()
        self.p.stdin.write(line)
        self.p.stdin.flush()
        answer = self.out.readline()
        wall = time.perf_counter() - t0
        cpu = (self.cpu_ns() - c0) / 1e9
        if not answer.startswith(b'{"ok":'):
            sys.exit("the runner answered %s to %s" % (answer[:300], line[:200]))
        self.last = answer
        return wall, cpu

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def request(command, args):
    return (json.dumps({"command": command, "args": args}) + "\n").encode()


def pct(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(q * (len(s) - 1))))]


def ms(x):
    return "%.2f ms" % (x * 1e3)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", default=os.path.join(HERE, "..", "build", "bin", "vozododer-invoke"))
    ap.add_argument("--calls", type=int, default=200)
    ap.add_argument("--chapters", default="1,300,3000")
    ap.add_argument("--starts", type=int, default=7, help="new processes for the first read after start")
    ap.add_argument("--generate", metavar="FOLDER", help="only make one book there and print its chapters")
    args = ap.parse_args()
    if not args.generate:
        print("uptime at the start:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
    if args.generate:
        print(json.dumps(generate(args.generate, int(args.chapters.split(",")[-1]))))
        return
    runner = os.path.abspath(args.runner)
    if not os.access(runner, os.X_OK):
        sys.exit("no runner at %s (build the vozododer-invoke target first)" % runner)
    sizes = [int(c) for c in args.chapters.split(",")]

    work = tempfile.mkdtemp(prefix="voz-large-book-")
    try:
        env = dict(os.environ, HOME=work)
        for k in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env.pop(k, None)
        books = {}
        for n in sizes:
            root = os.path.join(work, "book-%d" % n)
            chapters = generate(root, n)
            rel = chapters[len(chapters) // 2]["path"]
            with open(os.path.join(root, rel), encoding="utf-8") as f:
                markdown = f.read()
            files = [os.path.join(root, c["path"]) for c in chapters]
            total = sum(os.path.getsize(f) for f in files)
            books[n] = {
                "root": root, "files": files, "chapter": os.path.join(root, rel), "bytes": total,
                "read": request("read_markdown_document", {"projectPath": root, "relativePath": rel}),
                "save": request("save_markdown_document",
                                {"request": {"projectPath": root, "relativePath": rel, "markdown": markdown}}),
                "list": request("list_tree_entries", {"projectPath": root, "section": "Manuscript"}),
                "open": request("inspect_project", {"projectPath": root}),
                "nowhere": request("search_project_documents", {"request": {"projectPath": root, "query": NOWHERE_WORD}}),
                "every": request("search_project_documents",
                                 {"request": {"projectPath": root, "query": EVERY_CHAPTER_WORD}}),
                "copy": os.path.join(work, "copy-%d.md" % n),
                "listing": os.path.join(work, "listing-%d.json" % n),
            }
        # the index trusts what it saw of a file once the file has stayed unchanged for 2 s: the
        # books settle first, as an author's book has when it is opened
        time.sleep(2.5)
        print("books: %s; %d calls each; load average %.1f" % (
            ", ".join("%d chapters (%.1f MB of chapters)" % (n, books[n]["bytes"] / 1e6) for n in sizes),
            args.calls, os.getloadavg()[0]))

        # the first read after the application starts: a new process each time, taken in turn
        # over the books
        first = {n: [] for n in sizes}
        for i in range(args.starts):
            for n in sizes[i % len(sizes):] + sizes[:i % len(sizes)]:
                s = Served([runner, "--serve"], env)
                s.call(request("list_tree_entries", {"projectPath": work, "section": "none"}))
                first[n].append(s.call(books[n]["read"])[0])
                s.close()
        for n in sizes:
            print("  %5d chapters: the first read after start, p50 %s over %d starts"
                  % (n, ms(statistics.median(first[n])), args.starts))

        serve = Served([runner, "--serve"], env)
        ops = [
            ("read a chapter", "read", True),
            ("save a chapter (durable)", "save", True),
            ("list the Manuscript tree", "list", True),
            ("open the book (its index brought up to date)", "open", False),
            ("search, a word found nowhere", "nowhere", True),
            ("search, a word in every chapter", "every", True),
        ]
        firsts = {}
        for _, key, _ in ops:  # one call of each first: the books become known to the process
            for n in sizes:
                w, c = serve.call(books[n][key])
                if key == "open":
                    firsts[n] = (w, c)
                if key == "list":
                    with open(books[n]["listing"], "wb") as f:
                        f.write(serve.last)
        print("the first opening of each book in the living process (its index built):")
        for n in sizes:
            print("  %5d chapters: %s (CPU %s)" % (n, ms(firsts[n][0]), ms(firsts[n][1])))
        with open(os.path.join(work, "baseline-books.json"), "w") as f:
            json.dump({b["root"]: {"chapters": b["files"], "copy": b["copy"], "listing": b["listing"]}
                       for b in books.values()}, f)
        plain = Served([sys.executable, os.path.join(HERE, "baseline_serve.py"), os.path.join(work, "baseline-books.json")],
                       env)
        summary = []
        for title, key, baseline in ops:
            wall = {n: [] for n in sizes}
            cpu = {n: [] for n in sizes}
            base_wall = {n: [] for n in sizes}
            base_cpu = {n: [] for n in sizes}
            for i in range(args.calls):
                # the order of the books, and of ours and the baseline, turns from round to round
                order = sizes[i % len(sizes):] + sizes[:i % len(sizes)]
                for n in order:
                    if baseline:
                        if i % 2:
                            bw, bc = plain.call(books[n][key])
                            w, c = serve.call(books[n][key])
                        else:
                            w, c = serve.call(books[n][key])
                            bw, bc = plain.call(books[n][key])
                        base_wall[n].append(bw)
                        base_cpu[n].append(bc)
                    else:
                        w, c = serve.call(books[n][key])
                    wall[n].append(w)
                    cpu[n].append(c)
            print("%s:" % title)
            smallest = sizes[0]
            for n in sizes:
                line = "  %5d chapters: p50 %s, p95 %s, CPU p50 %s" % (
                    n, ms(statistics.median(wall[n])), ms(pct(wall[n], 0.95)), ms(statistics.median(cpu[n])))
                if n != smallest:
                    r = statistics.median([a / b for a, b in zip(wall[n], wall[smallest])])
                    line += "; %.2fx the %d-chapter book" % (r, smallest)
                    if key in ("read", "save", "list", "open") and n == sizes[-1]:
                        goal = 5.0 if key == "open" else 1.5
                        summary.append(("%s, %d chapters against %d" % (title, n, smallest), "%.2fx" % r,
                                        "<= %gx" % goal, r <= goal))
                if baseline:
                    rw = statistics.median([a / b for a, b in zip(wall[n], base_wall[n])])
                    rc = statistics.median([a / max(b, 1e-9) for a, b in zip(cpu[n], base_cpu[n])])
                    line += "; baseline p50 %s (CPU %s): wall %.2fx, CPU %.2fx" % (
                        ms(statistics.median(base_wall[n])), ms(statistics.median(base_cpu[n])), rw, rc)
                    if n == sizes[-1]:
                        goal = 1.0 if key in ("nowhere", "every") else None
                        summary.append(("%s, %d chapters against the baseline" % (title, n),
                                        "%.2fx (CPU %.2fx)" % (rw, rc), "<= 1x" if goal else "-",
                                        rw <= goal if goal else None))
                print(line)
            sys.stdout.flush()
        serve.close()
        plain.close()
        print("the listing's answer against the same rows written by Python's json.dumps (one thread):")
        for n in sizes:
            with open(books[n]["listing"], "rb") as f:
                text = f.read()
            rows = json.loads(text)["ok"]
            dumps = []
            for _ in range(max(5, args.calls // 10)):
                t0 = time.perf_counter()
                json.dumps({"ok": rows}, separators=(",", ":"))
                dumps.append(time.perf_counter() - t0)
            d = statistics.median(dumps)
            print("  %5d chapters: %d rows, %d bytes; json.dumps p50 %s (%.2f us a row)"
                  % (n, len(rows), len(text), ms(d), d * 1e6 / max(1, len(rows))))
        largest = sizes[-1]
        f = statistics.median(first[largest])
        summary.append(("the first read after start, %d chapters" % largest, ms(f), "<= 100 ms", f <= 0.1))
        print("figure beside goal (uptime at the end: %s):"
              % subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
        for name, value, goal, met in summary:
            print("  %-70s %-22s goal %-10s %s" % (name, value, goal, "" if met is None else "met" if met else "NOT MET"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
