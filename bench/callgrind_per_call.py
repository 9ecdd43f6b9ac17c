#!/usr/bin/env python3
"""Instructions per call of functions in a callgrind profile.

Usage: callgrind_per_call.py PROFILE REGEX

For every function whose name matches REGEX: its inclusive instruction
count divided by the number of calls made to it (read off the caller tree
of callgrind_annotate). The benchmarks keep each measured operation in a
non-inlined *_step or replay_* function for this. Exit codes: 0 done,
1 callgrind_annotate failed, 2 bad arguments.
"""
import re
import subprocess
import sys


def main(argv):
    if len(argv) != 3 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) == 2 else 2
    run = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=caller", "--threshold=100", argv[1]],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(f"{argv[1]}: callgrind_annotate failed\n{run.stderr}")
        return 1
    wanted = re.compile(argv[2])
    caller = re.compile(r"\s*([\d,]+)\s+\([^)]*\)\s+<\s+\S+?:(.*?)\s+\(([\d,]+)x\)")
    callee = re.compile(r"\s*([\d,]+)\s+\([^)]*\)\s+\*\s+\S+?:(.*?)\s+\[")
    calls, cost, pending = {}, {}, []
    for line in run.stdout.splitlines():
        m = caller.match(line)
        if m:
            pending.append(int(m.group(3).replace(",", "")))
            continue
        m = callee.match(line)
        if m and wanted.search(m.group(2)):
            cost[m.group(2)] = int(m.group(1).replace(",", ""))
            calls[m.group(2)] = sum(pending)
        if m or not line.strip():
            pending = []
    for name in sorted(cost):
        n = calls[name] or 1
        print(f"{cost[name] / n:12.1f} instr/call {calls[name]:>10} calls  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
