#!/usr/bin/env python3
# Where every video frame number the server relayed to the listener went, once the share is over: the
# server's count and frame numbers, the listener's video thread ("video: stopped receiving" in its
# desktop.log: the numbers its reassembler saw, delivered, taken, refused, discarded, held) and its page
# (each tile's closing line, and the hub's "frames reached no tile"). For the screen and the camera of
# SHARER it prints one line that puts each number from the server's first to its last in one place:
# not relayed (the sender dropped it, or it never reached the server), before, between or after the
# listener's reassemblers, discarded by a reassembler, refused by the video thread's outlet, held when
# the stream stopped, or what the page did with it; and the remainder that no stage accounts for
# ("unaccounted", 0 when every frame is counted where it went).
# Usage: frame_ledger.py SERVER_STATS DESKTOP_LOG PAGE_LOG SHARER LISTENER
import re
import sys

WRAP = 1 << 16


def server_frames(path, sharer, listener):
    """stream -> (count, first, last) of the frames the server relayed to the listener."""
    out = {}
    for line in open(path):
        w = line.split()
        if len(w) >= 10 and w[0] == "frames" and w[1] == sharer and w[4] == listener:
            out[w[2]] = (int(w[5]), int(w[7]), int(w[9]))
    return out


def native_frames(path, sharer):
    """stream -> the video thread's closing lines for the sharer's stream, oldest first."""
    out = {}
    for line in open(path, errors="replace"):
        if "video: stopped receiving" not in line:
            continue
        fields = dict(re.findall(r"(\w+)=(\S+)", line))
        if fields.get("user") != sharer:
            continue
        out.setdefault(fields["stream"], []).append({k: int(v) for k, v in fields.items() if v.isdigit()})
    return out


TILE = re.compile(
    r"video (screen|camera) of (\d+): received (\d+), drawn (\d+), overtaken (\d+), before a key frame (\d+), "
    r"behind (\d+), failed (\d+), still decoding (\d+)"
)
UNHEARD = re.compile(r"video (screen|camera) of (\d+): (\d+) frames? reached no tile")
TILE_KEYS = ["received", "drawn", "overtaken", "before a key frame", "behind", "failed", "still decoding"]


def page_frames(path, sharer):
    """stream -> the sums of its tiles' closing lines, and the frames that reached no tile."""
    out = {}
    for line in open(path, errors="replace"):
        if m := TILE.search(line):
            if m.group(2) == sharer:
                sums = out.setdefault(m.group(1), dict.fromkeys(TILE_KEYS + ["no tile"], 0))
                for key, value in zip(TILE_KEYS, m.groups()[2:]):
                    sums[key] += int(value)
        elif (m := UNHEARD.search(line)) and m.group(2) == sharer:
            sums = out.setdefault(m.group(1), dict.fromkeys(TILE_KEYS + ["no tile"], 0))
            sums["no tile"] += int(m.group(3))
    return out


def serial_gap(newer, older):
    """How far frame number `newer` lies after `older` on the 16-bit wrapping scale (negative: before)."""
    return (newer - older + WRAP // 2) % WRAP - WRAP // 2


def ledger(stream, relayed, native, page):
    count, first, last = relayed
    numbers = serial_gap(last, first) + 1
    # A reassembler counts a number of which nothing arrived as a discarded frame, so the numbers the
    # server never relayed are among its discarded ones: they are counted once, as not relayed.
    parts = {"not relayed": numbers - count}
    if native:
        parts["before the reassembler"] = serial_gap(native[0]["first"], first)
        # Numbers no reassembler saw between one that went and the next (negative: seen by both).
        parts["between reassemblers"] = sum(serial_gap(b["first"], a["last"]) - 1 for a, b in zip(native, native[1:]))
        parts["after it"] = serial_gap(last, native[-1]["last"])
        for key in ("discarded", "refused", "held"):
            parts[key] = sum(n[key] for n in native)
        parts["discarded"] -= parts["not relayed"]
    else:
        parts["never reassembled"] = count
    sums = page or dict.fromkeys(TILE_KEYS + ["no tile"], 0)
    for key in TILE_KEYS[1:] + ["no tile"]:
        parts[key] = sums[key]
    # What is left: frames the video thread's outlet took that reached neither a tile nor the hub (not
    # wanted by the window, drawn natively, or lost on the way to the page), and numbers jumped over when
    # more than 30 went missing at once (the reassembler then starts afresh and counts them nowhere).
    rest = numbers - sum(parts.values())
    shown = ", ".join(f"{k} {v}" for k, v in parts.items())
    return f"{stream}: frames {first}-{last}, {numbers} numbers (relayed {count}) = {shown}; unaccounted {rest}"


def main():
    stats, desktop, app, sharer, listener = sys.argv[1:6]
    relayed = server_frames(stats, sharer, listener)
    native = native_frames(desktop, sharer)
    page = page_frames(app, sharer)
    for stream in ("screen", "camera"):
        if stream in relayed:
            print(ledger(stream, relayed[stream], native.get(stream), page.get(stream)))


if __name__ == "__main__":
    main()
