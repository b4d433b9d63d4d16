#!/usr/bin/env python3
"""Runs the same benchmark program from two builds side by side and prints both.

    bench/compare_benchmarks.py BEFORE_BUILD AFTER_BUILD PROGRAM [ROUNDS] [FILTER]

BEFORE_BUILD and AFTER_BUILD are release build folders configured with
-DKALMORT_BUILD_BENCH=ON; PROGRAM is a benchmark in their bench/ folder (ewald_bench,
pair_potentials_bench). The two programs run in turn, ROUNDS times each (default 5), so that
both meet the same load of a shared machine; for every benchmark the table gives the median
and the lowest value over the rounds of its time and of every counter, before and after.
"""
import json
import statistics
import subprocess
import sys


def run(build, program, flt):
    cmd = [f"{build}/bench/{program}", "--benchmark_format=json"]
    if flt:
        cmd.append(f"--benchmark_filter={flt}")
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


SKIP = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
        "family_index", "per_family_instance_index", "time_unit", "aggregate_name", "label",
        "error_occurred", "error_message"}


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    before, after, program = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    flt = sys.argv[5] if len(sys.argv) > 5 else ""
    values = {}  # (benchmark, quantity) -> {"before": [...], "after": [...]}
    order = []
    for _ in range(rounds):
        for side, build in (("before", before), ("after", after)):
            for b in run(build, program, flt):
                for key, v in b.items():
                    if key in SKIP or not isinstance(v, (int, float)):
                        continue
                    name = (b["name"], key + (f" ({b['time_unit']})" if key.endswith("_time") else ""))
                    if name not in values:
                        values[name] = {"before": [], "after": []}
                        order.append(name)
                    values[name][side].append(float(v))
    print(f"{program}: {rounds} rounds each, before and after in turn")
    print(f"{'benchmark':58s} {'quantity':22s} {'before median':>14s} {'after median':>14s} "
          f"{'before min':>12s} {'after min':>12s} {'after/before':>12s}")
    for name in order:
        b, a = values[name]["before"], values[name]["after"]
        if not b or not a:
            continue
        mb, ma = statistics.median(b), statistics.median(a)
        ratio = ma / mb if mb else float("nan")
        print(f"{name[0][:58]:58s} {name[1][:22]:22s} {mb:14.5g} {ma:14.5g} {min(b):12.5g} {min(a):12.5g} {ratio:12.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
