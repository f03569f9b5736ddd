#!/usr/bin/env python3
"""Prints where a ctest run spent its time: the slowest tests, and the time of each group.

    scripts/test-times.py [BUILD_DIR] [--top N]

Reads BUILD_DIR/Testing/Temporary/LastTest.log (the run just made). The groups: the browser
suites in Chromium and in WebKitGTK, the window tests under Xvfb, the benchmarks run once, and
the C++ tests (GoogleTest cases, the crash sweep, the fuzzers).
"""
import argparse
import re
import sys
from pathlib import Path


def read_times(log: Path):
    times = {}
    name = None
    for line in log.read_text(errors="replace").splitlines():
        m = re.match(r"^\d+/\d+ Test: (.+)$", line)
        if m:
            name = m.group(1).strip()
            continue
        m = re.match(r"^Test time =\s*([\d.]+) sec", line)
        if m and name:
            times[name] = float(m.group(1))
            name = None
    return times


def group_of(name: str) -> str:
    if re.match(r"^ui_.*_webkit_tests$", name):
        return "browser suites, WebKitGTK"
    if name.startswith("ui_"):
        return "browser suites, Chromium" if name.endswith("_tests") else "page checks"
    if name.startswith("shell_xvfb"):
        return "window tests (Xvfb)"
    if name.startswith("bench_"):
        return "benchmarks run once"
    return "C++ tests"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    log = Path(args.build_dir) / "Testing" / "Temporary" / "LastTest.log"
    if not log.is_file():
        print(f"no test log at {log}", file=sys.stderr)
        return 1
    times = read_times(log)
    if not times:
        return 0
    print(f"\nSlowest tests (of {len(times)}), seconds:")
    for name, secs in sorted(times.items(), key=lambda kv: -kv[1])[: args.top]:
        print(f"  {secs:8.1f}  {name}")
    groups = {}
    for name, secs in times.items():
        count, total = groups.get(group_of(name), (0, 0.0))
        groups[group_of(name)] = (count + 1, total + secs)
    print("Time by group, seconds (tests run side by side, so the sum exceeds the wall time):")
    for group, (count, total) in sorted(groups.items(), key=lambda kv: -kv[1][1]):
        print(f"  {total:8.1f}  {group} ({count})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
