#!/usr/bin/env python3
# The call-cost benchmark's frame ledger, run on small logs of the three stages: the server's video
# stats, the listener's desktop.log and its page's console.
# Usage: frame_ledger_test.py FRAME_LEDGER_PY
import os
import subprocess
import sys
import tempfile
import unittest

LEDGER = sys.argv.pop(1) if len(sys.argv) > 1 else None

SHARER, LISTENER = "4", "7"


def server(stream, count, first, last):
    return f"frames {SHARER} {stream} to {LISTENER} {count} first {first} last {last}"


def native(stream, first, last, delivered, taken, refused, discarded, held):
    return (
        f"[2026-12-20 12:01:33.412] [info] INFO client::video::worker: video: stopped receiving user={SHARER} "
        f"stream={stream} first={first} last={last} delivered={delivered} taken={taken} refused={refused} "
        f"discarded={discarded} held={held}"
    )


def tile(stream, received, drawn, overtaken, before_key=0, behind=0, failed=0, decoding=0):
    return (
        f"video {stream} of {SHARER}: received {received}, drawn {drawn}, overtaken {overtaken}, "
        f"before a key frame {before_key}, behind {behind}, failed {failed}, still decoding {decoding}"
    )


def no_tile(stream, frames):
    return f"video {stream} of {SHARER}: {frames} frames reached no tile"


def run_ledger(stats, desktop, page):
    with tempfile.TemporaryDirectory() as work:
        paths = []
        for name, lines in (("stats", stats), ("desktop.log", desktop), ("app.out", page)):
            path = os.path.join(work, name)
            with open(path, "w") as f:
                f.write("\n".join(lines + [""]))
            paths.append(path)
        done = subprocess.run(
            [sys.executable, LEDGER, *paths, SHARER, LISTENER], capture_output=True, text=True, check=True
        )
    return dict(line.split(": ", 1) for line in done.stdout.splitlines())


def parts(line):
    """The ledger line's counts by name, and its unaccounted remainder."""
    head, rest = line.split(" = ", 1)
    shown, unaccounted = rest.split("; unaccounted ")
    counts = {}
    for part in shown.split(", "):
        name, value = part.rsplit(" ", 1)
        counts[name] = int(value)
    return head, counts, int(unaccounted)


# Frames 51-2343 of a camera under load: the sender's backlog rule dropped 350 numbers, which the
# reassembler counts among its 372 discarded (the gaps) beside 22 it discarded of frames relayed.
CAMERA_UNDER_LOAD = (
    [
        f"video {SHARER} camera relayed 70000 resent 12 dropped 0",
        server("camera", 1943, 51, 2343),
        "end",
    ],
    [native("camera", 51, 2343, delivered=1920, taken=1920, refused=0, discarded=372, held=1)],
    [tile("camera", 1908, 1890, 15, before_key=3), no_tile("camera", 12)],
)


class FrameLedger(unittest.TestCase):
    def test_frames_the_server_never_relayed_count_once(self):
        head, counts, unaccounted = parts(run_ledger(*CAMERA_UNDER_LOAD)["camera"])
        self.assertEqual(head, "frames 51-2343, 2293 numbers (relayed 1943)")
        self.assertEqual(counts["not relayed"], 350)
        self.assertEqual(counts["discarded"], 22)
        self.assertEqual(sum(counts.values()), 2293)
        self.assertEqual(unaccounted, 0)

    def test_a_real_loss_still_shows(self):
        stats, desktop, _ = CAMERA_UNDER_LOAD
        cases = [
            # One frame the outlet took that reached neither a tile nor the hub.
            ("lost between the reassembler and the page", [tile("camera", 1907, 1889, 15, 3), no_tile("camera", 12)], 1),
            ("every frame the page had counted", [tile("camera", 1908, 1890, 15, 3), no_tile("camera", 12)], 0),
            ("the hub's count missing", [tile("camera", 1908, 1890, 15, 3)], 12),
        ]
        for name, page, expected in cases:
            with self.subTest(name):
                self.assertEqual(parts(run_ledger(stats, desktop, page)["camera"])[2], expected)

    def test_every_stage_of_both_streams(self):
        stats = [server("screen", 1039, 65500, 1012), server("camera", 45, 100, 150)]
        desktop = [
            # The screen's numbers wrap; its first reassembler went at 65530 and the next began at 3 (the
            # listener watched it again); 10 of the reassemblers' 22 gaps were never relayed.
            native("screen", 65502, 65530, delivered=25, taken=25, refused=0, discarded=4, held=0),
            native("screen", 3, 1010, delivered=990, taken=989, refused=1, discarded=18, held=0),
            # The camera's reassembler began five relayed frames late; of its 11 gaps 6 were never
            # relayed, and a frame was still incomplete when it went.
            native("camera", 105, 150, delivered=34, taken=34, refused=0, discarded=11, held=1),
        ]
        page = [
            tile("screen", 20, 18, 2),
            tile("screen", 994, 950, 30, before_key=4, behind=6, failed=1, decoding=3),
            tile("camera", 34, 33, 1),
        ]
        lines = run_ledger(stats, desktop, page)
        head, screen, unaccounted = parts(lines["screen"])
        self.assertEqual(head, "frames 65500-1012, 1049 numbers (relayed 1039)")
        self.assertEqual(
            {k: screen[k] for k in ("not relayed", "before the reassembler", "between reassemblers", "after it", "discarded")},
            {"not relayed": 10, "before the reassembler": 2, "between reassemblers": 8, "after it": 2, "discarded": 12},
        )
        self.assertEqual(screen["refused"], 1)
        self.assertEqual(screen["drawn"], 968)
        self.assertEqual(unaccounted, 0)
        _, camera, unaccounted = parts(lines["camera"])
        self.assertEqual(
            {k: camera[k] for k in ("not relayed", "before the reassembler", "discarded", "held", "drawn")},
            {"not relayed": 6, "before the reassembler": 5, "discarded": 5, "held": 1, "drawn": 33},
        )
        self.assertEqual(unaccounted, 0)

    def test_a_stream_no_reassembler_saw(self):
        lines = run_ledger([server("camera", 30, 1, 30)], [], [])
        _, counts, unaccounted = parts(lines["camera"])
        self.assertEqual(counts["never reassembled"], 30)
        self.assertEqual(unaccounted, 0)


if __name__ == "__main__":
    unittest.main()
