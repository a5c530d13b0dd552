#!/usr/bin/env python3
# The proportional set size of each process as if only the processes named were running: every resident
# page counted once, divided by how many of these processes map it, so that pages the processes share
# with other programs on the machine (the libraries other windows, tests or desktops load at the time)
# no longer move the figure. Needs root (the page frame numbers of /proc/PID/pagemap).
# Usage: own_pss.py PID...   prints "PID OWN_PSS_KB" per process; a process that is gone is left out.
import array
import collections
import sys

PAGE = 4096
PRESENT = 1 << 63
FRAME = (1 << 55) - 1


def resident_ranges(pid):
    """The [start, end) of every mapping of PID with resident pages."""
    ranges, start, end = [], 0, 0
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                a, b = head.split("-")
                start, end = int(a, 16), int(b, 16)
            elif head == "Rss:" and int(line.split()[1]) > 0:
                ranges.append((start, end))
    return ranges


def frames(pid):
    """The page frames resident in PID's memory."""
    found = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end in resident_ranges(pid):
            pagemap.seek(start // PAGE * 8)
            entries = array.array("Q")
            entries.frombytes(pagemap.read((end - start) // PAGE * 8))
            found.update(e & FRAME for e in entries if e & PRESENT)
    return found


def main(pids):
    held = {}
    for pid in pids:
        try:
            held[pid] = frames(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue
    mappers = collections.Counter()
    for f in held.values():
        mappers.update(f)
    for pid, f in held.items():
        if 0 in f:
            sys.exit("own_pss.py: page frame numbers are hidden (needs root)")
        print(pid, round(sum(PAGE / mappers[n] for n in f) / 1024))


if __name__ == "__main__":
    main(sys.argv[1:])
