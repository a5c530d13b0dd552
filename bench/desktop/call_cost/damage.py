#!/usr/bin/env python3
"""What a window draws into its X window: every rectangle the X server's Damage extension reports for
the largest top-level window of DISPLAY over SECONDS, summed per second.

Usage: damage.py DISPLAY SECONDS [RECTS]

Prints one line: the window's size, rectangles a second, the pixels they cover a second, that as a
share of the whole window a second, and the commonest rectangles (width x height at x,y: share of
all rectangles). The window's program draws each changed region with its own requests, so this is what
it copied into the window, whatever the page painted. With RECTS, every rectangle is also written
there as it comes, one a line: milliseconds since the start, x, y, width, height.
"""
import collections
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xdamage = ctypes.CDLL(ctypes.util.find_library("Xdamage"))


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("drawable", ctypes.c_ulong),
        ("damage", ctypes.c_ulong),
        ("level", ctypes.c_int),
        ("more", ctypes.c_int),
        ("timestamp", ctypes.c_ulong),
        ("area", XRectangle),
        ("geometry", XRectangle),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("damage", XDamageNotifyEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("pad", ctypes.c_char * 256)]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
xdamage.XDamageCreate.restype = ctypes.c_ulong
xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
X_DAMAGE_REPORT_RAW_RECTANGLES = 0


def largest_child(dpy, root):
    parent, rootret = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    n = ctypes.c_uint()
    x11.XQueryTree(dpy, root, ctypes.byref(rootret), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(n))
    best, best_area = None, 0
    for i in range(n.value):
        attrs = XWindowAttributes()
        x11.XGetWindowAttributes(dpy, children[i], ctypes.byref(attrs))
        if attrs.width * attrs.height > best_area:
            best, best_area, size = children[i], attrs.width * attrs.height, (attrs.width, attrs.height)
    return best, size


def main():
    display, seconds = sys.argv[1], float(sys.argv[2])
    log = open(sys.argv[3], "w") if len(sys.argv) > 3 else None
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        sys.exit(f"cannot open display {display}")
    base, error = ctypes.c_int(), ctypes.c_int()
    if not xdamage.XDamageQueryExtension(dpy, ctypes.byref(base), ctypes.byref(error)):
        sys.exit("no Damage extension")
    window, (width, height) = largest_child(dpy, x11.XDefaultRootWindow(dpy))
    xdamage.XDamageCreate(dpy, window, X_DAMAGE_REPORT_RAW_RECTANGLES)
    rects, pixels, sizes = 0, 0, collections.Counter()
    event = XEvent()
    start = time.monotonic()
    end = start + seconds
    import select
    fd = x11.XConnectionNumber(dpy)
    while time.monotonic() < end:
        if not x11.XPending(dpy):
            select.select([fd], [], [], max(0.0, end - time.monotonic()))
            continue
        x11.XNextEvent(dpy, ctypes.byref(event))
        if event.type != base.value:
            continue
        area = event.damage.area
        rects += 1
        pixels += area.width * area.height
        sizes[(area.width, area.height, area.x, area.y)] += 1
        if log:
            log.write(f"{1000 * (time.monotonic() - start):.1f} {area.x} {area.y} {area.width} {area.height}\n")
    common = ", ".join(f"{w} x {h} at {x},{y}: {100 * c / max(rects, 1):.0f} %" for (w, h, x, y), c in sizes.most_common(4))
    print(f"window {width} x {height}: {rects / seconds:.1f} rectangles/s, {pixels / seconds / 1e6:.2f} Mpx/s, "
          f"{pixels / seconds / (width * height):.2f} windows/s; commonest: {common}")


if __name__ == "__main__":
    main()
