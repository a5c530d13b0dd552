#!/usr/bin/env python3
# Reads `perf script -F tid,cpu,time,event,trace` of sched_switch and sched_wakeup events taken on a
# benchmark's cores and tells, for every wait of the encoding thread on the library's slice threads,
# how many slice threads ran at once and how long the wait took; and for every hand-out (the slice
# threads woken together) on how many distinct cores they were put. Two slice threads put on one core
# run one after the other, however many cores are idle.
#   slice_overlap.py TRACE CALLER_TID
import collections
import re
import statistics
import sys

SWITCH = re.compile(r"prev_comm=(.*?) prev_pid=(\d+) prev_prio=\d+ prev_state=(\S+) ==> next_comm=(.*?) next_pid=(\d+)")
WAKEUP = re.compile(r"comm=(.*?) pid=(\d+) prio=\d+ target_cpu=(\d+)")


def read(path):
    events = []
    for line in open(path):
        fields = line.split()
        if len(fields) < 4:
            continue
        cpu, t = int(fields[1].strip("[]")), float(fields[2].rstrip(":"))
        if "sched_switch" in line:
            m = SWITCH.search(line)
            events.append(("switch", t, cpu, int(m[2]), m[3], int(m[5]), m[1], m[4]))
        elif "sched_wakeup" in line:
            m = WAKEUP.search(line)
            events.append(("wakeup", t, int(m[3]), int(m[2]), m[1]))
    return events


def main():
    events, caller = read(sys.argv[1]), int(sys.argv[2])
    name = {}
    for e in events:
        if e[0] == "switch":
            name[e[3]], name[e[5]] = e[6], e[7]
    process = name.get(caller, "")
    # The library's threads carry the process's name; ours are named.
    library = {tid for tid, n in name.items() if n == process and tid != caller}
    runs = collections.defaultdict(list)  # tid -> [(start, end)]
    on_cpu, caller_sleep, waits = {}, None, []
    for e in events:
        if e[0] != "switch":
            continue
        _, t, cpu, prev, state, nxt, _, _ = e
        if prev in on_cpu:
            runs[prev].append((on_cpu.pop(prev), t))
        if prev == caller and not state.startswith("R"):
            caller_sleep = t
        if nxt == caller and caller_sleep is not None:
            waits.append((caller_sleep, t))
            caller_sleep = None
        if nxt == caller or nxt in library:
            on_cpu[nxt] = t
    # The pool's dispatcher runs for microseconds; the slice threads for milliseconds.
    slices = {tid for tid in library if runs[tid] and statistics.mean(b - a for a, b in runs[tid]) > 2e-4}
    work = sorted((a, b) for tid in slices for a, b in runs[tid] if b - a > 2e-4)
    rows = []
    for s, e in waits:
        inside = [(a, b) for a, b in work if s <= a < e]
        if not inside:
            continue
        edges = sorted([(a, 1) for a, _ in inside] + [(b, -1) for _, b in inside])
        now = most = 0
        for _, d in edges:
            now += d
            most = max(most, now)
        rows.append((most, e - s))
    print(f"slice threads {len(slices)}, waits on them {len(rows)}")
    for most in sorted({r[0] for r in rows}):
        sel = [r[1] for r in rows if r[0] == most]
        print(f"  {most} at once: {len(sel)} waits, median {statistics.median(sel) * 1e3:.2f} ms")
    # Hand-outs: wakes of slice threads within 0.5 ms of the first.
    groups, group = [], None
    for e in events:
        if e[0] == "wakeup" and e[3] in slices:
            if group and e[1] - group[0][0] < 5e-4:
                group.append((e[1], e[2]))
            else:
                group = [(e[1], e[2])]
                groups.append(group)
    spread = collections.Counter(len({cpu for _, cpu in g}) for g in groups if len(g) == len(slices))
    print(f"hand-outs of all {len(slices)} slice threads, by distinct cores they were put on:", dict(sorted(spread.items())))


main()
