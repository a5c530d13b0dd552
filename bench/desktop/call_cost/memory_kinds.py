#!/usr/bin/env python3
# What holds a window tree's memory, by kind: the libraries' pages (the files' own pages, and apart, as
# "(written)", the pages the process wrote: the dynamic linker's relocations and the libraries' data),
# the page's JIT code, the C library's heaps, the threads' stacks, fonts, shared memory, and the rest
# of the anonymous memory (in a WebKit process: the JS heap and WebKit's own allocator). For each tree
# it prints, per kind, the PSS of each of its processes as if only that tree were running (every
# resident page divided by how many of the tree's processes map it; "alone"), the tree's sum of that,
# its sum with the pages divided among all the trees given (what call_cost.sh's OWN column reads), its
# plain PSS (divided with every program on the machine) and its private memory (USS). MB.
# Needs root (page frames from /proc/PID/pagemap, and the C library's arena headers from /proc/PID/mem).
# With --files N, also each tree's N files with the most "alone" PSS, per process.
# Usage: memory_kinds.py [--rows N] [--files N] STATE NAME=PID[,PID...] ...
import array
import collections
import os
import re
import struct
import sys

PAGE = 4096
PRESENT = 1 << 63
FRAME = (1 << 55) - 1
FILE_PAGE = 1 << 61
WRITTEN = " (written)"
ARENA = 64 << 20  # the C library's thread arenas: 64 MB aligned heaps, heap_info at their start

GL = re.compile(r"lib(LLVM|gallium|GL|EGL|GLX|glapi|gbm|z3|drm|vulkan|epoxy|sensors|elf)\b|_dri\.so|/dev/dri")
TOOLKIT = re.compile(r"lib(gtk|gdk|glib|gobject|gio|gmodule|cairo|pango|harfbuzz|pixman|freetype|fontconfig|X|xcb|"
                     r"atk|atspi|png|jpeg|webp|tiff|gdk_pixbuf|rsvg|wayland|xkb|epoxy|graphite|fribidi|thai|datrie|"
                     r"brotli|bz2|expat|z\.|lzma|zstd|ffi|pcre|mount|blkid|selinux|uuid|dbus)")
RUNTIME = re.compile(r"/(libc|libm|libstdc\+\+|libgcc_s|ld-linux[^/]*|libpthread|libdl|librt)[.-][^/]*$")
WEBKIT = re.compile(r"lib(webkit2gtk|javascriptcoregtk)|WebKitWebProcess|WebKitNetworkProcess")
MEDIA = re.compile(r"lib(gst|av|sw|opus|vpx|dav1d|openh264|x26|aom|pulse|sndfile|asound|orc|soup|secret|gcrypt|"
                   r"gnutls|nettle|hogweed|gmp|tasn1|idn|unistring|p11|psl|nghttp|sqlite|xml|xslt|hyphen|"
                   r"enchant|woff|lcms|avif|jxl|manette|gudev|udev|systemd|cap|gpg|notify|seccomp|tracker|"
                   r"wpe|soup)")


def kind_of(name, perms, pid_name):
    """The kind of one mapping by its name and permissions."""
    if name == "[heap]":
        return "malloc: the main heap"
    if name in ("[vdso]", "[vvar]", "[vsyscall]", "[vvar_vclock]"):
        return "kernel pages"
    if name.startswith("/dev/shm/") or name.startswith("/memfd:") or "SYSV" in name:
        return "shared memory (paint buffers, channels)"
    if not name.startswith("/"):
        return None  # anonymous: decided by the caller
    part = ""
    if WEBKIT.search(name):
        return "WebKit and JavaScriptCore" + part
    if GL.search(name):
        return "GL: Mesa, llvmpipe, LLVM" + part
    if "icudt" in name or "libicudata" in name:
        return "ICU data"
    if "libicu" in name:
        return "ICU code" + part
    if "flite" in name:
        return "speech voices (flite)" + part
    if re.search(r"\.(ttf|otf|ttc|pfb|pcf(\.gz)?)$", name) or "fontconfig" in name and ".cache" in name:
        return "fonts and font caches"
    if re.search(r"\.(onnx|tflite|model|weights|rnn)$", name) or "/models/" in name:
        return "audio models"
    if RUNTIME.search(name):
        return "C and C++ runtime" + part
    if TOOLKIT.search(name):
        return "GTK, GLib, cairo, pango, X" + part
    if MEDIA.search(name):
        return "media, network and other system libraries" + part
    if "/usr/lib/locale" in name or "gconv" in name or "/usr/share/" in name:
        return "locale and data files"
    if "/work/" in name or "dovrin" in name or pid_name == os.path.basename(name):
        return "ours: the program and the page module" + part
    return "other files" + part


def mappings(pid):
    """[(start, end, perms, name, rss_kb, pss_kb, private_kb, anonymous_kb)] of PID."""
    out, cur = [], None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                fields = line.split(None, 5)
                a, b = head.split("-")
                cur = [int(a, 16), int(b, 16), fields[1], fields[5].strip() if len(fields) > 5 else "", 0, 0, 0, 0]
                out.append(cur)
            elif head == "Rss:":
                cur[4] = int(line.split()[1])
            elif head == "Pss:":
                cur[5] = int(line.split()[1])
            elif head in ("Private_Clean:", "Private_Dirty:"):
                cur[6] += int(line.split()[1])
            elif head == "Anonymous:":
                cur[7] = int(line.split()[1])
    return out


def stack_pointers(pid):
    """The stack pointer of every thread of PID that is in a system call (from /proc/PID/task/*/syscall)."""
    sps = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/syscall") as f:
                fields = f.read().split()
        except OSError:
            continue
        if len(fields) >= 9:
            sps.append(int(fields[7], 16))
    return sps


def is_arena(mem, start, length):
    """Whether an anonymous mapping at START is a thread arena's heap: 64 MB aligned, its heap_info's
    size field within the mapping."""
    if start % ARENA != 0 or mem is None:
        return False
    try:
        mem.seek(start)
        _, _, size, protected = struct.unpack("<QQQQ", mem.read(32))
    except (OSError, ValueError, struct.error):
        return False
    return 0 < size <= ARENA and protected <= ARENA and size <= protected + PAGE and size <= length + PAGE * 16


def classify(pid):
    """[(start, end, kind, rss, pss, private, anonymous, file_backed, name)] of PID's resident mappings."""
    comm = open(f"/proc/{pid}/comm").read().strip()
    maps = mappings(pid)
    sps = stack_pointers(pid)
    try:
        mem = open(f"/proc/{pid}/mem", "rb", buffering=0)
    except OSError:
        mem = None
    arena_base = None
    out = []
    for i, (start, end, perms, name, rss, pss, private, anonymous) in enumerate(maps):
        kind = kind_of(name, perms, comm)
        if kind is None:
            if name == "[stack]" or any(start <= sp < end for sp in sps):
                kind = "thread stacks"
            elif "x" in perms:
                kind = "JIT code"
            elif is_arena(mem, start, end - start):
                arena_base = start
                kind = "malloc: thread arenas"
            elif arena_base is not None and start < arena_base + ARENA and perms.startswith("---"):
                kind = "malloc: thread arenas"
            elif perms.startswith("---"):
                kind = "reserved, not resident"
            elif i > 0 and maps[i - 1][2].startswith("---") and maps[i - 1][1] == start and end - start <= (16 << 20) \
                    and maps[i - 1][1] - maps[i - 1][0] <= (1 << 20):
                kind = "thread stacks"
            elif comm.startswith("WebKit"):
                kind = "anonymous: the JS heap, WebKit's allocator, large blocks"
            else:
                kind = "anonymous: other allocators' blocks (dovrin: WebKit's too)"
        file_backed = name.startswith("/") and not name.startswith(("/dev/shm/", "/memfd:", "/dev/dri"))
        if rss > 0:
            out.append((start, end, kind, rss, pss, private, anonymous, file_backed, name))
    if mem:
        mem.close()
    return comm, out


def frames_by_kind(pid, classified):
    """{kind: [frame, ...]} of PID's resident pages; the pages of a file's mapping that the process
    wrote (the dynamic linker's relocations, a library's initialized data) under the file's kind with
    " (written)"."""
    found = collections.defaultdict(list)
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end, kind, *_, file_backed, name in classified:
            pagemap.seek(start // PAGE * 8)
            entries = array.array("Q")
            entries.frombytes(pagemap.read((end - start) // PAGE * 8))
            for e in entries:
                if not e & PRESENT:
                    continue
                written = file_backed and not e & FILE_PAGE
                found[kind + WRITTEN if written else kind].append(e & FRAME)
                if file_backed:
                    found["file " + name].append(e & FRAME)
    return found


def main(argv):
    rows, files = 40, 0
    while argv[:1] in (["--rows"], ["--files"]):
        if argv[0] == "--rows":
            rows = int(argv[1])
        else:
            files = int(argv[1])
        argv = argv[2:]
    state, trees = argv[0], []
    for entry in argv[1:]:
        name, pids = entry.split("=", 1)
        trees.append((name, [int(p) for p in pids.split(",") if p]))
    procs = {}
    for _, pids in trees:
        for pid in pids:
            try:
                comm, classified = classify(pid)
                procs[pid] = (comm, classified, frames_by_kind(pid, classified))
            except (FileNotFoundError, ProcessLookupError):
                continue
    if any(0 in f for _, _, fk in procs.values() for f in fk.values()):
        sys.exit("memory_kinds.py: page frame numbers are hidden (needs root)")
    run_mappers = collections.Counter()
    for _, _, fk in procs.values():
        run_mappers.update(set(f for kind, frames in fk.items() if not kind.startswith("file ") for f in frames))
    mb = lambda kb: kb / 1024  # noqa: E731
    for name, pids in trees:
        pids = [p for p in pids if p in procs]
        mappers = collections.Counter()
        for pid in pids:
            mappers.update(set(f for kind, frames in procs[pid][2].items() if not kind.startswith("file ") for f in frames))
        alone = collections.defaultdict(lambda: collections.defaultdict(float))
        run, pss, uss = collections.defaultdict(float), collections.defaultdict(float), collections.defaultdict(float)
        for pid in pids:
            comm, classified, fk = procs[pid]
            for kind, frames in fk.items():
                alone[kind][pid] += sum(PAGE / mappers[f] for f in frames) / 1024
                run[kind] += sum(PAGE / run_mappers[f] for f in frames) / 1024
            for _, _, kind, _, p, u, anon, file_backed, _ in classified:
                written = anon if file_backed else 0
                pss[kind] += p - written
                uss[kind] += u - written
                if written:
                    pss[kind + WRITTEN] += written
                    uss[kind + WRITTEN] += written
        comms = [procs[p][0][:15] for p in pids]
        print(f"-- {state} {name}: MB by kind; per process and tree as if only this tree ran (alone), the tree "
              f"with pages divided among all {len(trees)} trees measured (run), plain PSS and private (USS)")
        head = "".join(f"{c:>16}" for c in comms)
        print(f"   {'kind':<58}{head}{'alone':>9}{'run':>8}{'PSS':>8}{'USS':>8}")
        total = lambda k: sum(alone[k].values())  # noqa: E731
        by_file = [k for k in sorted(alone, key=total, reverse=True) if k.startswith("file ")]
        every = [k for k in sorted(alone, key=total, reverse=True) if k not in by_file]
        kinds = [k for k in every if total(k) >= 0.05 * 1024]
        for kind in kinds[:rows]:
            cells = "".join(f"{mb(alone[kind].get(p, 0)):16.1f}" for p in pids)
            print(f"   {kind:<58}{cells}{mb(total(kind)):9.1f}{mb(run[kind]):8.1f}{mb(pss[kind]):8.1f}{mb(uss[kind]):8.1f}")
        cells = "".join(f"{mb(sum(alone[k].get(p, 0) for k in every)):16.1f}" for p in pids)
        print(f"   {'(all)':<58}{cells}{mb(sum(map(total, every))):9.1f}{mb(sum(run[k] for k in every)):8.1f}"
              f"{mb(sum(pss.values())):8.1f}{mb(sum(uss.values())):8.1f}")
        for key in by_file[:files]:
            cells = "".join(f"{mb(alone[key].get(p, 0)):16.1f}" for p in pids)
            print(f"   {os.path.basename(key[5:])[-58:]:<58}{cells}{mb(total(key)):9.1f}{mb(run[key]):8.1f}")


if __name__ == "__main__":
    main(sys.argv[1:])
