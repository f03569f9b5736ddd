#!/usr/bin/env python3
"""Crash sweep: runs every writing command of the back end under fault injection and checks the
book's invariants after each fault.

For each command a small library with a book is laid out once. The command is run cleanly to
learn the state it leaves and how many file calls (rename, write, fsync, unlink and their
relatives) it makes below the library. Then, for each chosen call, the command runs again from
the same start with that call killed (SIGKILL) or failed with ENOSPC or EIO, through the preload
library tests/crash/fault_inject.c, which also stands the clock still and counts the ids, so
every run writes the same bytes. After each fault:

- every file is its old or its new whole content (databases by their rows, logs line by line);
- no file present both before and after the clean run is missing (an overwrite import leaves
  the old book or the new one, never neither);
- the manifest lists exactly the files present among those it lists before or after, or the
  health check reports each difference as an issue it can repair (a file written just before
  the process stopped, its manifest entry not yet);
- no temporary, staging or set-aside file is left visible once the command has run again and the
  book has been opened (which removes what a killed process left);
- the next run of the same command succeeds, unless the fault came after all of its work.

    scripts/crash_sweep.py --invoke build/bin/vozododer-invoke \\
        --preload build/libvoz_fault_inject.so [--sample N] [--only NAME,...] [--modes kill,enospc,eio]

Without --sample every call of every command is tried in every mode; with it, at most N calls
per command and mode, spread over the run, and besides them the calls of the command's critical
steps (FOCUS: the calls that change a path it names, found in a trace of the clean run), such as
the snapshot's writes of git's lock files. Prints how many faults were injected and how many
invariant checks held, and exits 1 when one did not.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

TEMP_NAME = re.compile(r"(^\.voz-[0-9a-f]+\.tmp$)|(^\.vozododer-(import|replaced)-)|(\.tmp-)|"
                       r"(^\.index-[0-9a-f]{12}\.sqlite)")
# derived from the book's files and rebuilt whenever asked: only its soundness is checked
DERIVED = re.compile(r"\.vozododer/index\.sqlite$")
SQLITE_COMPANION = re.compile(r"\.sqlite-(wal|shm|journal)$")


def temporary_part(rel):
    """The first component of the path that is a temporary, staging or set-aside name, or None."""
    parts = rel.rstrip("/").split("/")
    for i, part in enumerate(parts):
        if TEMP_NAME.search(part):
            return "/".join(parts[:i + 1])
    return None


def is_temporary(rel):
    return temporary_part(rel) is not None


class Sweep:
    def __init__(self, args):
        self.invoke_path = os.path.abspath(args.invoke)
        self.preload = os.path.abspath(args.preload)
        self.sample = args.sample
        self.modes = args.modes.split(",")
        self.faults = 0
        self.checks = 0
        self.failures = []
        self.scratch = tempfile.mkdtemp(prefix="voz-crash-")
        # every run works in the same folder, so the paths the book records are the same
        self.work = os.path.join(self.scratch, "work")
        self.home = os.path.join(self.work, "home")
        self.library = os.path.join(self.home, "Documents", "Vozododer")
        self.book = os.path.join(self.library, "crash-book")

    # ---- running commands ---------------------------------------------------------------

    def env(self, fault_at=0, mode="kill", count_file=None, seed=0, trace_file=None):
        env = dict(os.environ)
        env["HOME"] = self.home
        env["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        env["LD_PRELOAD"] = self.preload
        env["VOZ_FAULT_ROOT"] = self.work
        env["VOZ_FAULT_AT"] = str(fault_at)
        env["VOZ_FAULT_MODE"] = mode
        env["VOZ_FAULT_FIXED"] = "1"
        env["VOZ_FAULT_SEED"] = str(seed)
        env.pop("VOZ_FAULT_COUNT", None)
        env.pop("VOZ_FAULT_TRACE", None)
        if count_file:
            env["VOZ_FAULT_COUNT"] = count_file
        if trace_file:
            env["VOZ_FAULT_TRACE"] = trace_file
        return env

    def invoke(self, command, args, env=None, check=False):
        args_file = os.path.join(self.scratch, "args.json")
        with open(args_file, "w") as f:
            json.dump(args, f)
        r = subprocess.run([self.invoke_path, command, "@" + args_file], env=env or self.env(),
                           cwd=self.scratch, capture_output=True, timeout=300)
        if check and r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (command, r.stderr.decode(errors="replace")))
        return r

    def setup_call(self, command, args):
        """A call made while laying out the start, without faults."""
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        return self.invoke(command, args, env=env, check=True)

    # ---- states -------------------------------------------------------------------------

    def reset(self, base):
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        subprocess.run(["cp", "-a", base, self.work], check=True)

    def database_rows(self, path):
        # opened on a copy with its journal, so recovering it changes nothing here
        tmp = os.path.join(self.scratch, "db")
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        for suffix in ("", "-journal", "-wal"):
            if os.path.exists(path + suffix):
                shutil.copy(path + suffix, os.path.join(tmp, "d.sqlite" + suffix))
        try:
            con = sqlite3.connect(os.path.join(tmp, "d.sqlite"))
            ok = con.execute("PRAGMA integrity_check").fetchone()[0]
            rows = "\n".join(con.iterdump())
            con.close()
            return "db:" + ok + ":" + hashlib.sha256(rows.encode()).hexdigest()
        except sqlite3.DatabaseError as e:
            return "db-damaged:" + str(e)

    def state(self):
        """Every file below the work folder: relative path -> content key."""
        out = {}
        for top, dirs, files in os.walk(self.work):
            rel_top = os.path.relpath(top, self.work)
            if rel_top == "home":
                dirs[:] = [d for d in dirs if d not in (".cache", ".config")]  # the user's, not the book's
            if os.path.basename(top) == ".git":
                dirs[:] = []  # the repository's inside is git's own; checked through git below
                out[rel_top + "/"] = "git:" + self.git_state(os.path.dirname(top))
                continue
            for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
                path = os.path.join(top, name)
                rel = os.path.normpath(os.path.join(rel_top, name))
                if SQLITE_COMPANION.search(name):
                    continue
                if os.path.islink(path):
                    out[rel] = "link:" + os.readlink(path)
                elif name.endswith(".sqlite"):
                    out[rel] = self.database_rows(path)
                elif name.endswith(".jsonl"):
                    out[rel] = "jsonl"  # append-only; checked line by line
                    self.check_jsonl(path, rel)
                else:
                    with open(path, "rb") as f:
                        out[rel] = hashlib.sha256(f.read()).hexdigest()
        return out

    def git_state(self, workdir):
        r = subprocess.run(["git", "-C", workdir, "rev-parse", "--verify", "-q", "HEAD"], capture_output=True,
                           env=dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=self.home))
        head = r.stdout.decode().strip()
        if head:
            fsck = subprocess.run(["git", "-C", workdir, "fsck", "--no-dangling", "--no-progress"],
                                  capture_output=True, env=dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=self.home))
            if fsck.returncode != 0:
                return "damaged:" + fsck.stderr.decode(errors="replace")[:200]
        return head

    def health_issue_paths(self):
        r = self.invoke("run_project_health_check", {"projectPath": self.book}, env=self.env(seed=3))
        if r.returncode != 0:
            return set()
        return {i.get("path") for i in json.loads(r.stdout).get("issues", []) if i.get("repairAction")}

    def whole_new_json(self, rel, old):
        """A record file the command creates and completes in steps (a trash record lists the
        files as they move) is whole when it parses."""
        if rel in old or not rel.endswith(".json"):
            return False
        try:
            with open(os.path.join(self.work, rel)) as f:
                json.load(f)
            return True
        except (OSError, ValueError):
            return False

    def check_jsonl(self, path, rel):
        with open(path, "rb") as f:
            for n, line in enumerate(f.read().splitlines(), 1):
                try:
                    json.loads(line)
                except ValueError:
                    self.fail("%s line %d is not a whole JSON line" % (rel, n))

    def manifest_docs(self, state_root=None):
        path = os.path.join(self.book, "vozododer.project.json")
        try:
            with open(path) as f:
                return {d["path"] for d in json.load(f).get("documents", [])}
        except (OSError, ValueError, KeyError, TypeError):
            return None

    # ---- checks -------------------------------------------------------------------------

    def fail(self, text):
        self.failures.append("%s: %s" % (self.where, text))

    def check(self, ok, text):
        self.checks += 1
        if not ok:
            self.fail(text)

    def check_state(self, old, new, old_docs, new_docs):
        now = self.state()
        for rel, key in sorted(now.items()):
            if is_temporary(rel):
                continue  # checked once the command has run again

            if key.startswith("db-damaged") or (key.startswith("db:") and not key.startswith("db:ok")):
                self.check(False, "damaged database " + rel + ": " + key)
                continue
            if key.startswith("git:damaged"):
                self.check(False, "damaged repository " + rel + ": " + key)
                continue
            if key.startswith("git:") or DERIVED.search(rel):
                continue
            self.check(key in (old.get(rel), new.get(rel)) or self.whole_new_json(rel, old),
                       "%s is neither its old nor its new content" % rel)
        for rel in sorted(set(old) & set(new)):
            if is_temporary(rel):
                continue
            self.check(rel in now, "%s is gone" % rel)
        docs = self.manifest_docs()
        if docs is not None and old_docs is not None and new_docs is not None:
            # the documents the manifest lists exactly when they are present, before and after
            book = os.path.relpath(self.book, self.work)
            kept = {d for d in old_docs | new_docs
                    if (d in old_docs) == (os.path.join(book, d) in old)
                    and (d in new_docs) == (os.path.join(book, d) in new)}
            listed = docs & kept
            present = {d for d in kept if os.path.isfile(os.path.join(self.book, d))}
            # A file written and a manifest not yet updated when the process stopped: the
            # health check must name each difference as an issue it can repair.
            unexplained = sorted((listed ^ present) - self.health_issue_paths()) if listed != present else []
            self.check(not unexplained, "the manifest and the files differ, unreported: %s" % unexplained)
        return now

    # ---- one command ----------------------------------------------------------------------

    def run_scenario(self, name, prepare, command, args, may_refuse=False):
        self.where = name
        base = os.path.join(self.scratch, "base-" + name)
        if os.path.exists(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.library)
        prepare(self)
        shutil.rmtree(base, ignore_errors=True)
        subprocess.run(["cp", "-a", self.work, base], check=True)

        # the clean run: the state it leaves and the calls it makes
        old = self.state()
        old_docs = self.manifest_docs()
        count_file = os.path.join(self.scratch, "count")
        trace_file = os.path.join(self.scratch, "trace")
        for f in (count_file, trace_file):
            if os.path.exists(f):
                os.remove(f)
        r = self.invoke(command, args(self), env=self.env(count_file=count_file, trace_file=trace_file))
        if r.returncode != 0:
            self.failures.append("%s: the clean run failed: %s" % (name, r.stderr.decode(errors="replace")))
            return
        new = self.state()
        new_docs = self.manifest_docs()
        with open(count_file) as f:
            text = f.read().split()
            calls = int(text[0]) if text else 0
        points = list(range(1, calls + 1))
        if self.sample and len(points) > self.sample:
            step = (len(points) - 1) / (self.sample - 1) if self.sample > 1 else 0
            points = sorted({points[round(i * step)] for i in range(self.sample)} | focus_points(name, trace_file))
        started = time.monotonic()
        for mode in self.modes:
            for at in points:
                self.where = "%s, %s at call %d of %d" % (name, mode, at, calls)
                self.reset(base)
                r = self.invoke(command, args(self), env=self.env(fault_at=at, mode=mode))
                self.faults += 1
                killed = r.returncode < 0
                if mode == "kill":
                    self.check(killed, "the process was not killed (exit %d)" % r.returncode)
                after = self.check_state(old, new, old_docs, new_docs)
                # the next run of the same command succeeds, unless the fault came after all of
                # its work, and then recovers whatever a kill left
                again = self.invoke(command, args(self), env=self.env(seed=1))
                finished = after == new
                # a command whose source is gone once it has moved may refuse to run again, as
                # long as the refusal changes nothing
                refused_cleanly = may_refuse and again.returncode > 0 and self.state() == after
                self.check(again.returncode == 0 or finished or refused_cleanly,
                           "the next run failed: " + again.stderr.decode(errors="replace").strip())
                # the book's next opening removes what a killed save left
                for top, dirs, files in os.walk(self.work):
                    dirs[:] = [d for d in dirs if not d.startswith(".")]
                    if "book.md" in files or "vozododer.project.json" in files:
                        self.invoke("open_vozododer_project", {"projectPath": top}, env=self.env(seed=2))
                self.where += ", after the next run and opening"
                left = sorted({temporary_part(rel) for rel in self.state() if is_temporary(rel)})
                self.check(not left, "temporary files left visible: " + ", ".join(left))
        print("%-28s %4d calls, %3d faults, %5.1f s" % (name, calls, len(points) * len(self.modes),
                                                    time.monotonic() - started), flush=True)


# ---- the commands and their starts --------------------------------------------------------------

CHAPTER = "---\ntitle: \"Chapter One\"\nunit_type: chapter\ninclude_in_manuscript: true\n---\n\n# Chapter One\n\nIt began.\n"


def book_with_content(s):
    s.setup_call("create_book_project", {"request": {
        "title": "Crash Book", "bookType": "fiction", "structure": "novel", "projectPath": s.book}})
    s.setup_call("save_markdown_document", {"request": {"projectPath": s.book,
                                                        "relativePath": "manuscript/chapter-one.md",
                                                        "markdown": CHAPTER}})
    s.setup_call("save_research_item", {"request": {"projectPath": s.book, "scopeType": "global", "title": "A source",
                                                    "kind": "source"}})


def book_with_history(s):
    book_with_content(s)
    s.setup_call("create_book_snapshot", {"request": {"projectPath": s.book, "message": "First"}})
    s.setup_call("save_markdown_document", {"request": {"projectPath": s.book,
                                                        "relativePath": "manuscript/chapter-one.md",
                                                        "markdown": CHAPTER + "\nIt went on.\n"}})
    s.setup_call("create_book_snapshot", {"request": {"projectPath": s.book, "message": "Second"}})


def book_with_trash(s):
    book_with_content(s)
    r = s.setup_call("move_to_project_trash", {"request": {"projectPath": s.book,
                                                           "files": ["manuscript/chapter-one.md"]}})
    with open(os.path.join(s.work, "trash-id"), "w") as f:
        f.write(json.loads(r.stdout)["trashId"])


def book_with_archive(s):
    book_with_content(s)
    s.setup_call("export_book_archive", {"request": {"projectPath": s.book,
                                                     "destinationPath": os.path.join(s.home, "out", "crash")}})


def book_needing_repairs(s):
    book_with_content(s)
    with open(os.path.join(s.book, "manuscript", "unlisted.md"), "w") as f:
        f.write("---\ntitle: Unlisted\n---\n\nFound on disk.\n")
    index = os.path.join(s.book, ".vozododer", "index.sqlite")
    if os.path.exists(index):
        os.remove(index)


def plain_folder(s):
    folder = os.path.join(s.home, "old-notes")
    os.makedirs(os.path.join(folder, "chapters"))
    with open(os.path.join(folder, "chapters", "one.md"), "w") as f:
        f.write("# One\n\nWords.\n")
    with open(os.path.join(folder, "ideas.md"), "w") as f:
        f.write("# Ideas\n")


def first_snapshot(s):
    r = subprocess.run(["git", "-C", s.book, "rev-list", "--max-parents=0", "HEAD"], capture_output=True)
    return r.stdout.decode().strip()


def req(**fields):
    return lambda s: {"request": dict({"projectPath": s.book}, **fields)}


SCENARIOS = [
    ("save", book_with_content, "save_markdown_document",
     req(relativePath="manuscript/chapter-one.md", markdown=CHAPTER + "More.\n")),
    ("create-book", lambda s: None, "create_book_project",
     lambda s: {"request": {"title": "Crash Book", "bookType": "fiction", "structure": "novel",
                            "projectPath": s.book}}),
    ("create-unit", book_with_content, "create_manuscript_unit", req(unitType="chapter")),
    ("reorder", book_with_content, "reorder_manuscript_unit",
     req(sourcePath="manuscript/chapter-one.md", targetPath="manuscript/act-1/chapter-1.md", position="before")),
    ("move", book_with_content, "move_manuscript_entry",
     req(sourcePath="manuscript/chapter-one.md", targetParentPath="manuscript/act-1")),
    ("trash", book_with_content, "move_to_project_trash", req(files=["manuscript/chapter-one.md"])),
    ("restore-trash", book_with_trash, "restore_project_trash",
     lambda s: {"request": {"projectPath": s.book, "trashId": open(os.path.join(s.work, "trash-id")).read()}}),
    ("trash-entry", book_with_content, "trash_manuscript_entry", req(relativePath="manuscript/chapter-one.md")),
    ("codex", book_with_content, "create_codex_entry", req(entryType="character", name="Mara Quill")),
    ("note", book_with_content, "create_project_note", req(section="Notes")),
    ("research-save", book_with_content, "save_research_item",
     req(scopeType="global", title="Another source", kind="source", summary="Kept.")),
    ("research-import", book_with_content, "import_research_sources",
     lambda s: {"request": {"projectPath": s.book, "sourcePath": write_citations(s), "scopeType": "global"}}),
    ("layout", book_with_content, "save_book_layout_settings", req(settings={"trimSize": "5x8"})),
    ("export", book_with_content, "export_book_archive",
     lambda s: {"request": {"projectPath": s.book, "destinationPath": os.path.join(s.home, "out", "crash")}}),
    ("import-copy", book_with_archive, "import_book_archive",
     lambda s: {"request": {"archivePath": os.path.join(s.home, "out", "crash.vozododer-book"),
                            "destinationParentPath": s.library}}),
    ("import-overwrite", book_with_archive, "import_book_archive",
     lambda s: {"request": {"archivePath": os.path.join(s.home, "out", "crash.vozododer-book"),
                            "destinationParentPath": s.library, "importMode": "overwrite"}}),
    ("snapshot", book_with_content, "create_book_snapshot", req(message="Crash")),
    ("restore-snapshot", book_with_history, "restore_book_snapshot", lambda s: req(snapshotId=first_snapshot(s))(s)),
    ("repair", book_needing_repairs, "repair_project_issues", req(issueIds=[])),
    ("migrate", plain_folder, "migrate_existing_folder",
     lambda s: {"request": {"sourcePath": os.path.join(s.home, "old-notes"), "mode": "in-place"}}),
]


# The critical steps of a command, which the sample always takes: the calls that change a path
# matching the pattern (at most MAX_FOCUS of them, spread over the matches).
FOCUS = {
    # git's locks, left behind by a kill, must not stop the next snapshot
    "snapshot": r"/\.git/(index|refs/heads/[^/ ]+)\.lock( |$)",
    # a new repository is made apart from the book
    "create-book": r"\.snapshot-init\.tmp-",
    # the restore's copies are made apart from the book
    "restore-snapshot": r"\.snapshot-restore\.tmp-",
    # the chapter lands at its new place, and its old file goes
    "reorder": r"/chapter-one\.md( |$)",
    "move": r"/chapter-one\.md( |$)",
}
MAX_FOCUS = 8


def focus_points(name, trace_file):
    pattern = FOCUS.get(name)
    if not pattern or not os.path.exists(trace_file):
        return set()
    found = []
    with open(trace_file, errors="replace") as f:
        for line in f:
            number, _, rest = line.rstrip("\n").partition(" ")
            if number.isdigit() and re.search(pattern, rest):
                found.append(int(number))
    if len(found) > MAX_FOCUS:
        step = (len(found) - 1) / (MAX_FOCUS - 1)
        found = [found[round(i * step)] for i in range(MAX_FOCUS)]
    return set(found)


# Commands whose second run finds its source gone (moved, trashed) or its book begun, and says so.
MAY_REFUSE = {"move", "reorder", "trash", "trash-entry", "create-book"}


def write_citations(s):
    path = os.path.join(s.work, "refs.bib")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write("@article{a1, title={First}, doi={10.1/a}}\n@book{b2, title={Second}}\n")
    return path


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--invoke", required=True)
    p.add_argument("--preload", required=True)
    p.add_argument("--sample", type=int, default=0)
    p.add_argument("--modes", default="kill,enospc,eio")
    p.add_argument("--only", default="")
    args = p.parse_args()
    sweep = Sweep(args)
    only = set(filter(None, args.only.split(",")))
    started = time.monotonic()
    try:
        for name, prepare, command, build in SCENARIOS:
            if only and name not in only:
                continue
            try:
                sweep.run_scenario(name, prepare, command, build, name in MAY_REFUSE)
            except Exception as e:  # a broken start is a failure of the sweep, not a crash of it
                sweep.failures.append("%s: %s" % (name, e))
    finally:
        shutil.rmtree(sweep.scratch, ignore_errors=True)
    for f in sweep.failures[:200]:
        print("FAILED " + f)
    held = sweep.checks - sum(1 for f in sweep.failures if "clean run" not in f)
    print("%d faults injected, %d of %d invariant checks held, %.0f s" %
          (sweep.faults, max(held, 0), sweep.checks, time.monotonic() - started))
    return 1 if sweep.failures else 0


if __name__ == "__main__":
    sys.exit(main())
