#!/usr/bin/python3
"""Processor time and peak memory of dcc-tables and dcc-diff on a large
certificate, as ratios to dcc2json on the same file in the same run, and
peak memory as a multiple of the file's size; at two sizes, so that growth
faster than the size shows as a rising time per megabyte.

    bench/data_programs_bench.py [BUILD_DIR] [--megabytes N] [--runs R]

Two shapes of certificate, both from a published one: its results repeated
until the file reaches the size (many small tables), and its value lists
lengthened until it does (a few tables of many rows).
Each run is measured from the child's own resource usage (wait4); the
median run by processor time is reported.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "tests", "data", "certificates", "dcc_gp_temperature_typical_v12.xml")


def make_large(path, megabytes):
    text = open(SOURCE, encoding="utf-8").read()
    start = text.index("<dcc:results>") + len("<dcc:results>")
    end = text.rindex("</dcc:results>")
    head, results, tail = text[:start], text[start:end], text[end:]
    target = megabytes * 1_000_000
    with open(path, "w", encoding="utf-8") as out:
        out.write(head)
        written = len(head) + len(tail)
        while written < target:
            out.write(results)
            written += len(results)
        out.write(tail)


def make_long_lists(path, megabytes):
    """Every list of values and uncertainties repeated the same number of
    times, so that the columns of a table stay of one length."""
    import re
    text = open(SOURCE, encoding="utf-8").read()
    lists = re.compile(r"(<si:(?:valueXMLList|uncertaintyXMLList)>)([^<]*)(</si:)")
    listed = sum(len(m.group(2)) + 1 for m in lists.finditer(text))
    times = max(1, int((megabytes * 1_000_000 - len(text)) / listed) + 1)
    with open(path, "w", encoding="utf-8") as out:
        out.write(lists.sub(lambda m: m.group(1) + " ".join([m.group(2).strip()] * times) + m.group(3), text))


def measure(command, runs, cwd):
    samples = []
    for _ in range(runs):
        with open(os.devnull, "wb") as null:
            child = subprocess.Popen(command, stdout=null, stderr=subprocess.PIPE, cwd=cwd)
            _, status, usage = os.wait4(child.pid, 0)
            err = child.stderr.read().decode(errors="replace")
            child.stderr.close()
        code = os.waitstatus_to_exitcode(status)
        if code not in (0, 1):
            sys.exit(f"{command[0]} exited with {code}: {err}")
        samples.append((usage.ru_utime + usage.ru_stime, usage.ru_maxrss))
    samples.sort()
    cpu, peak_kib = samples[len(samples) // 2]
    return cpu, peak_kib * 1024


def report(folder, build, shape, size, runs):
    big = os.path.join(folder, "big.xml")
    programs = {
        "dcc2json": [os.path.join(build, "dcc2json"), big, "-o", os.path.join(folder, "big.json")],
        "dcc-tables": [os.path.join(build, "dcc-tables"), big, "-o", os.path.join(folder, "tables")],
        "tables-json": [os.path.join(build, "dcc-tables"), big, "-f", "json", "-o", os.path.join(folder, "tables")],
        "dcc-diff": [os.path.join(build, "dcc-diff"), big, big, "-o", os.path.join(folder, "diff.txt")],
    }
    figures = {name: measure(command, runs, folder) for name, command in programs.items()}
    base_cpu, base_peak = figures["dcc2json"]
    for name, (cpu, peak) in figures.items():
        print(f"{shape:<8}{size / 1e6:8.1f} {name:<12} {cpu:8.2f} {cpu / (size / 1e6):8.4f} {peak / 1e6:8.1f} "
              f"{peak / size:9.2f} {cpu / base_cpu:12.2f} {peak / base_peak:13.2f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--megabytes", type=float, default=50)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    with tempfile.TemporaryDirectory() as folder:
        os.environ["XDG_CACHE_HOME"] = os.path.join(folder, "cache")
        print(f"{'shape':<8}{'size':>8} {'program':<12} {'cpu s':>8} {'s/MB':>8} {'peak MB':>8} {'peak/file':>9} "
              f"{'cpu/dcc2json':>12} {'peak/dcc2json':>13}")
        for shape, make in (("results", make_large), ("lists", make_long_lists)):
            for megabytes in (args.megabytes / 5, args.megabytes):
                make(os.path.join(folder, "big.xml"), megabytes)
                report(folder, build, shape, os.path.getsize(os.path.join(folder, "big.xml")), args.runs)


if __name__ == "__main__":
    main()
