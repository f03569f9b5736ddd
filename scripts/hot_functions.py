#!/usr/bin/env python3
"""Writes app/invoke/hot-functions.txt: the functions of the command runner that its everyday calls
run, those of the first call first, then those each later call adds; the build lays them out
together at the front of the runner's code.

Each call is run once under Valgrind's call-graph tool on a generated book of 3,000 chapters (the
large-book benchmark's): the runner's start alone, reading a chapter with the chapter cache warm
and without it, saving it, searching for a word found in every chapter and for one found in none
(that request read from a file), and the Manuscript listing. Run it again after large changes to
these paths; a stale list only costs some speed, never a result.

    scripts/hot_functions.py [--runner build/bin/vozododer-invoke]
"""
import argparse
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "app", "invoke", "hot-functions.txt")
HEADER = """\
# The command runner's functions that its everyday calls run, grouped by the first call that runs
# them; the build lays them out together at the front of the runner's code. Written by
# scripts/hot_functions.py.
"""


def load_bench():
    path = os.path.join(ROOT, "bench", "large_book_bench.py")
    spec = importlib.util.spec_from_file_location("large_book_bench", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def functions_of(profile, program):
    """The functions of `program` in a call-graph profile."""
    objects, names, order = {}, {}, []
    current = None
    for line in open(profile, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line)
        if m:
            kind, ident, name = m.groups()
            if name:
                objects[ident] = name
            if kind == "ob":
                current = objects.get(ident)
            continue
        m = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line)
        if m:
            kind, ident, name = m.groups()
            if name:
                names[ident] = name
            # (code a thread of the program runs may be put under no object: "???")
            if kind == "fn" and current in (program, "???") and ident in names:
                order.append(names[ident].split("'")[0])  # (a recursion depth follows a quote)
    return order


def with_variants(name):
    """A constructor or destructor is called by one of its names and may be compiled under another."""
    out = [name]
    for a, b in (("C1", "C2"), ("C2", "C1"), ("D1", "D2"), ("D2", "D1")):
        other = re.sub(r"(?<=[0-9A-Za-z_])" + a + r"(?=[EI])", b, name, count=1)
        if other != name:
            out.append(other)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runner", default=os.path.join(ROOT, "build", "bin", "vozododer-invoke"))
    args = parser.parse_args()
    if not shutil.which("valgrind"):
        sys.exit("valgrind is needed (apt-get install valgrind)")
    bench = load_bench()
    work = tempfile.mkdtemp(prefix="voz-hot-")
    try:
        runner = os.path.join(work, "runner")
        shutil.copy2(args.runner, runner)
        env = dict(os.environ, HOME=work, XDG_CACHE_HOME=os.path.join(work, ".cache"),
                   XDG_CONFIG_HOME=os.path.join(work, ".config"))
        book = os.path.join(work, "book")
        rels = bench.generate(book, 3000)
        rel = rels[len(rels) // 2]
        with open(os.path.join(book, rel), encoding="utf-8") as f:
            markdown = f.read()
        read = json.dumps({"projectPath": book, "relativePath": rel})
        save = json.dumps({"request": {"projectPath": book, "relativePath": rel, "markdown": markdown}})

        def search(word):
            return json.dumps({"request": {"projectPath": book, "query": word}})

        def request_file(text):  # a request read from a file, as `runner COMMAND @FILE` does
            path = os.path.join(work, "request.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            return path

        time.sleep(2.5)  # the files settle, so the chapter cache keeps them
        subprocess.run([runner, "read_markdown_document", read], env=env, check=True, stdout=subprocess.DEVNULL)
        drop_cache = lambda: shutil.rmtree(os.path.join(work, ".cache"), ignore_errors=True)
        calls = [
            (["get_openai_api_key_status"], None),
            (["read_markdown_document", read], None),
            (["read_markdown_document", read], drop_cache),
            (["save_markdown_document", save], None),
            (["search_project_documents", search(bench.EVERY_CHAPTER_WORD)], None),
            (["search_project_documents", "@" + request_file(search(bench.NOWHERE_WORD))], None),
            (["list_tree_entries", json.dumps({"projectPath": book, "section": "Manuscript"})], None),
        ]
        names, seen = [], set()
        for i, (argv, before) in enumerate(calls):
            if before:
                before()
            profile = os.path.join(work, "profile.%d" % i)
            subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + profile, runner]
                           + argv, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            found = functions_of(profile, runner)
            print("%s: %d functions" % (argv[0], len(found)))
            # (each call's new ones sorted, so the same code gives the same list)
            added = sorted({n for name in found for n in with_variants(name)
                            if n not in seen and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.]*", n)})
            seen.update(added)
            names += added
        with open(OUT, "w", encoding="utf-8") as f:
            f.write(HEADER)
            f.writelines(n + "\n" for n in names)
        print("%d functions written to %s" % (len(names), os.path.relpath(OUT, ROOT)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
