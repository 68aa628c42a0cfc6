#!/usr/bin/env python3
"""Where the test command's time went, read from what its last run left behind.

    python3 tools/test_times.py [BUILD] [--phases-only] [--top N]

BUILD is the g++ build folder of tools/test.sh (default build/ci); its sanitizer twin is BUILD-clang-asan.
Prints the wall time of each phase (BUILD.phases.tsv), and for each build the compile time summed
by area with the slowest objects (.ninja_log), and the test time summed by suite with the slowest
tests (ctest's cost data). Compile and test sums are processor time spread over the jobs; the
phase times are what a person waits.
"""
import argparse
import collections
import os
import sys


def minutes(seconds):
    return f"{seconds / 60:5.1f} min" if seconds >= 60 else f"{seconds:5.1f} s  "


def phases(build):
    path = build + ".phases.tsv"
    if not os.path.exists(path):
        print(f"no phase times in {path}")
        return
    total = 0.0
    rows = []
    for line in open(path):
        fields = line.rstrip("\n").split("\t")
        name, seconds, rc = fields[:3]
        total += float(seconds)
        # Lines of newer runs carry the phase's start and end (epoch seconds).
        span = (int(fields[3]), int(fields[4])) if len(fields) >= 5 else None
        cpu = float(fields[5]) if len(fields) >= 6 else None
        rows.append((name, float(seconds), rc, span, cpu))
    spans = [row[3] for row in rows if row[3]]
    if len(spans) == len(rows) and spans:
        # Phases may overlap (the sanitizer build runs beside the g++ suite): the total is the wall
        # time from the first start to the last end, and a phase that ran beside another says so.
        rows.sort(key=lambda row: row[3][0])
        total = max(end for _, end in spans) - min(start for start, _ in spans)
    print(f"phases ({path}):")
    for name, seconds, rc, span, cpu in rows:
        beside = [other for other, _, _, o, _ in rows
                  if other != name and span and o and o[0] < span[1] and span[0] < o[1]]
        print(f"  {name:16} {minutes(seconds)}" + (f"  processor {minutes(cpu)}" if cpu is not None else "")
              + ("" if rc == "0" else f"  (exit {rc})") + (f"  (beside {', '.join(beside)})" if beside else ""))
    print(f"  {'total (wall)':16} {minutes(total)}")
    cpus = [row[4] for row in rows if row[4] is not None]
    if cpus:
        print(f"  {'processor':16} {minutes(sum(cpus))}")


def area_of(output):
    parts = output.split("/")
    # CMake objects sit at <area...>/CMakeFiles/<target>.dir/<source>.o
    if "CMakeFiles" in parts:
        return "/".join(parts[: parts.index("CMakeFiles")]) or "."
    return "/".join(parts[:2]) if len(parts) > 1 else "(links and tools)"


def compile_times(build, top):
    path = os.path.join(build, ".ninja_log")
    if not os.path.exists(path):
        print(f"  no {path}")
        return
    latest = {}
    for line in open(path):
        if line.startswith("#"):
            continue
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 4:
            continue
        start, end, output = int(fields[0]), int(fields[1]), fields[3]
        latest[output] = (end - start) / 1000.0
    by_area = collections.Counter()
    for output, seconds in latest.items():
        by_area[area_of(output)] += seconds
    print(f"  build steps: {len(latest)}, {minutes(sum(latest.values()))} of processor time")
    for area, seconds in by_area.most_common(top):
        print(f"    {area:44} {minutes(seconds)}")
    print("  slowest steps:")
    for output, seconds in sorted(latest.items(), key=lambda kv: -kv[1])[:top]:
        print(f"    {output[-60:]:60} {minutes(seconds)}")


def test_times(build, top):
    path = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    if not os.path.exists(path):
        print(f"  no {path}")
        return
    costs = {}
    for line in open(path):
        if line.startswith("---"):
            break
        # "<name> <runs> <seconds>", where a parameterised name may carry "  # GetParam() = ...".
        fields = line.rstrip("\n").rsplit(None, 2)
        if len(fields) == 3:
            costs[fields[0].split("  #")[0]] = float(fields[2])
    by_suite = collections.Counter()
    for name, seconds in costs.items():
        # "Instances/Suite.Case/param": the suite is what stands before the first dot.
        by_suite[name.split(".")[0].split("/")[-1]] += seconds
    print(f"  tests: {len(costs)}, {minutes(sum(costs.values()))} summed")
    for suite, seconds in by_suite.most_common(top):
        print(f"    {suite:44} {minutes(seconds)}")
    print("  slowest tests:")
    for name, seconds in sorted(costs.items(), key=lambda kv: -kv[1])[:top]:
        print(f"    {name[-60:]:60} {minutes(seconds)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/ci")
    parser.add_argument("--phases-only", action="store_true")
    parser.add_argument("--top", type=int, default=10)
    args = parser.parse_args()
    phases(args.build)
    if args.phases_only:
        return 0
    for build in (args.build, args.build + "-clang-asan"):
        print(f"\n{build}:")
        compile_times(build, args.top)
        test_times(build, args.top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
