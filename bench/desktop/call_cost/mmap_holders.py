#!/usr/bin/env python3
"""Who made the anonymous mappings a process still has, and how much of each is resident.

Usage: mmap_holders.py SCRIPT SMAPS... [--top N]

SCRIPT is the text of `perf script -F comm,tid,time,event,trace,ip,sym,dso` over a recording of the
process's mmap, munmap and mremap system calls with call chains (call_cost.sh's MMAPS_DIR makes one);
each SMAPS is a copy of the process's /proc/PID/smaps taken while it was recorded or after. The
mappings made while recording and not unmapped by its end are grouped by what made them: "arena"
for a heap of the C library's allocator (its 64 MiB reservations), "mmap" for any other caller, with
the thread's name and the first frames of the call chain below the allocator's own. For each group it
prints the anonymous memory of its mappings in each SMAPS (in the order given), the seconds since the
recording's start at which they were made, and the frames.
"""
import collections
import re
import sys

HEAD = re.compile(r"^\s*(\S.*?)\s+(\d+)\s+(?:\[\d+\]\s+)?([\d.]+):\s+syscalls:(\w+):\s*(.*)$")
ARG = re.compile(r"(\w+): (0x[0-9a-f]+)")
# Frames of the allocators themselves: the groups are told apart by who called them.
PLUMBING = ("mmap", "alloc_new_heap", "arena_get2", "_int_new_arena", "tcache_init", "sysmalloc", "_int_malloc")
ANONYMOUS_FD = (0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF)


def read_events(path):
    events, current = [], None
    with open(path, errors="replace") as f:
        for line in f:
            m = HEAD.match(line)
            if m:
                current = {"comm": m.group(1), "tid": int(m.group(2)), "t": float(m.group(3)),
                           "event": m.group(4), "args": m.group(5), "stack": []}
                events.append(current)
            elif current is not None and line.strip():
                current["stack"].append(line.strip())
    return events


def surviving_mappings(events):
    """start -> (end, seconds since the first event, stack, thread name, kind) at the recording's end."""
    live = {}

    def unmap(addr, length):
        end = addr + length
        for start in [s for s, v in live.items() if s < end and v[0] > addr]:
            stop, *rest = live.pop(start)
            if start < addr:
                live[start] = (addr, *rest)
            if stop > end:
                live[end] = (stop, *rest)

    pending = {}
    t0 = events[0]["t"] if events else 0.0
    for ev in events:
        args = {k: int(v, 16) for k, v in ARG.findall(ev["args"])}
        name = ev["event"]
        if name in ("sys_enter_mmap", "sys_enter_mremap"):
            pending[ev["tid"]] = (name, args, ev)
        elif name == "sys_enter_munmap":
            unmap(args["addr"], args["len"])
        elif name in ("sys_exit_mmap", "sys_exit_mremap"):
            entered = pending.pop(ev["tid"], None)
            ret = re.search(r"0x[0-9a-f]+", ev["args"])
            if entered is None or ret is None:
                continue
            addr = int(ret.group(0), 16)
            if addr > 0xFFFFFFFFFFFF:  # an error code
                continue
            kind, a, enter = entered
            stack = enter["stack"]
            made = "arena" if any("alloc_new_heap" in f for f in stack) else "mmap"
            if kind == "sys_enter_mmap":
                if a.get("fd") not in ANONYMOUS_FD:
                    continue
                unmap(addr, a["len"])
                live[addr] = (addr + a["len"], enter["t"] - t0, stack, enter["comm"], made)
            else:
                old = live.get(a["addr"])
                unmap(a["addr"], a["old_len"])
                if old is not None:
                    stack, made = old[2], old[4]
                live[addr] = (addr + a["new_len"], enter["t"] - t0, stack, enter["comm"], made)
    return live


def read_smaps(path):
    rows, current = [], None
    with open(path) as f:
        for line in f:
            m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) ", line)
            if m:
                current = [int(m.group(1), 16), int(m.group(2), 16), 0]
                rows.append(current)
            elif line.startswith("Anonymous:") and current is not None:
                current[2] = int(line.split()[1])
    return rows


def main(argv):
    top = 20
    if "--top" in argv:
        i = argv.index("--top")
        top = int(argv[i + 1])
        del argv[i:i + 2]
    if len(argv) < 2:
        sys.exit(__doc__)
    live = surviving_mappings(read_events(argv[0]))
    tables = [read_smaps(p) for p in argv[1:]]
    groups = collections.defaultdict(lambda: {"count": 0, "virtual": 0, "anon": [0] * len(tables), "made": set()})
    for start, (end, t, stack, comm, made) in live.items():
        frames = tuple(f for f in stack if not any(p in f for p in PLUMBING))[:7]
        g = groups[(made, comm, frames)]
        g["count"] += 1
        g["virtual"] += end - start
        g["made"].add(round(t))
        for i, rows in enumerate(tables):
            g["anon"][i] += sum(anon for a, b, anon in rows if a >= start and b <= end)
    for i, rows in enumerate(tables):
        inside = sum(g["anon"][i] for g in groups.values())
        print(f"{argv[1 + i]}: anonymous {sum(r[2] for r in rows) / 1024:.1f} MB, "
              f"{inside / 1024:.1f} MB of it in mappings made while recorded")
    ranked = sorted(groups.items(), key=lambda kv: -max(kv[1]["anon"], default=0))
    for (made, comm, frames), g in ranked[:top]:
        anon = " / ".join(f"{a / 1024:.1f}" for a in g["anon"])
        print(f"== {made} of thread {comm}: {g['count']} mappings, {g['virtual'] / 2**20:.1f} MB reserved, "
              f"anonymous MB {anon}, made at s {sorted(g['made'])[:8]}")
        for f in frames:
            print("     ", f)


if __name__ == "__main__":
    main(sys.argv[1:])
