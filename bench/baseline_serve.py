#!/usr/bin/env python3
"""The plain baseline of bench/large_book_bench.py: a long-lived process that speaks the runner's
serve protocol over the same kind of pipe (one JSON request a line in, one JSON answer a line
out) and does each command's plain work with Python's standard library, so that a command of
the application is set against the same work done plainly, not against starting a process.

    read_markdown_document    reads the chapter and answers its text
    save_markdown_document    writes the text into a copy of the chapter and makes it durable
                              (fsync), as a save does
    list_tree_entries         answers the bytes of the listing the application answered (kept
                              in a file beside the book)
    search_project_documents  reads the book's chapters in reading order, counting the word with
                              ASCII case ignored, until 100 are found (the answer's limit) or
                              every chapter was read

    baseline_serve.py BOOKS.json   ({projectPath: {"chapters": [...], "copy": FILE, "listing": FILE}})
"""
import json
import os
import sys

LIMIT = 100


def main():
    with open(sys.argv[1]) as f:
        books = json.load(f)
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        request = json.loads(line)
        args = request["args"]
        command = request["command"]
        if command == "save_markdown_document":
            args = args["request"]
        elif command == "search_project_documents":
            args = args["request"]
        book = books[args["projectPath"]]
        if command == "read_markdown_document":
            with open(os.path.join(args["projectPath"], args["relativePath"]), encoding="utf-8") as f:
                answer = b'{"ok":' + json.dumps({"markdown": f.read()}).encode() + b"}\n"
        elif command == "save_markdown_document":
            fd = os.open(book["copy"], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            try:
                os.write(fd, args["markdown"].encode())
                os.fsync(fd)
            finally:
                os.close(fd)
            answer = b'{"ok":null}\n'
        elif command == "list_tree_entries":
            with open(book["listing"], "rb") as f:
                answer = f.read()
            if not answer.endswith(b"\n"):
                answer += b"\n"
        elif command == "search_project_documents":
            word = args["query"].lower().encode()
            found = 0
            for chapter in book["chapters"]:
                with open(chapter, "rb") as f:
                    found += f.read().lower().count(word)
                if found >= LIMIT:
                    break
            answer = b'{"ok":{"found":' + str(min(found, LIMIT)).encode() + b"}}\n"
        else:
            answer = b'{"error":"not a baseline command"}\n'
        out.write(answer)
        out.flush()


if __name__ == "__main__":
    main()
