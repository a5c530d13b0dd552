#!/usr/bin/python3
"""A stand-in for the desktop's real-time service on a private bus, for tests.

It owns org.freedesktop.RealtimeKit1 on the bus in DBUS_SESSION_BUS_ADDRESS and answers as the service
does, without changing any thread: it reports its limits as properties (--max-priority, --rttime-max)
and prints "call <pid> <tid> <priority>" for each MakeThreadRealtimeWithPID, answering with an access
error when started with --refuse. It prints "ready" once it owns the name.
"""

import argparse
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.RealtimeKit1"
PATH = "/org/freedesktop/RealtimeKit1"
XML = """<node><interface name="org.freedesktop.RealtimeKit1">
  <method name="MakeThreadRealtimeWithPID"><arg type="t" direction="in"/><arg type="t" direction="in"/>
    <arg type="u" direction="in"/></method>
  <property name="MaxRealtimePriority" type="i" access="read"/>
  <property name="RTTimeUSecMax" type="x" access="read"/>
</interface></node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-priority", type=int, default=20)
    parser.add_argument("--rttime-max", type=int, default=200000)
    parser.add_argument("--refuse", action="store_true")
    args = parser.parse_args()
    interface = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def call(_conn, _sender, _path, _iface, method, params, invocation):
        pid, tid, priority = params.unpack()
        print(f"call {pid} {tid} {priority}", flush=True)
        if args.refuse:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "Operation not permitted")
        else:
            invocation.return_value(None)

    def get(_conn, _sender, _path, _iface, prop):
        if prop == "MaxRealtimePriority":
            return GLib.Variant("i", args.max_priority)
        return GLib.Variant("x", args.rttime_max)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object(PATH, interface, call, get, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
