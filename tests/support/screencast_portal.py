#!/usr/bin/python3
"""A scripted screen-cast portal for tests, on a private session bus.

It owns org.freedesktop.portal.Desktop and answers the ScreenCast calls as a desktop would: requests
answer through Request objects, sessions are Session objects, Start grants the PipeWire node named
--node-name (looked up with pw-dump) and OpenPipeWireRemote hands out a connection to the PipeWire
daemon at --pipewire-socket. Lines on stdout report what happened ("ready", "call <Method>",
"session-closed <handle>"); lines on stdin steer it ("close": the desktop closes every session;
"quit": the portal leaves the bus).
"""

import argparse
import json
import os
import socket
import subprocess
import sys
import time

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"

NODE_XML = """<node>
<interface name="org.freedesktop.portal.ScreenCast">
  <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="o" direction="out"/></method>
  <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
    <arg type="h" direction="out"/></method>
  <property name="AvailableSourceTypes" type="u" access="read"/>
  <property name="AvailableCursorModes" type="u" access="read"/>
  <property name="version" type="u" access="read"/>
</interface>
<interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
  <signal name="Response"><arg type="u"/><arg type="a{sv}"/></signal>
</interface>
<interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
  <signal name="Closed"><arg type="a{sv}"/></signal>
</interface>
</node>"""
INFO = Gio.DBusNodeInfo.new_for_xml(NODE_XML)
SCREENCAST, REQUEST, SESSION = (INFO.lookup_interface(n) for n in (
    "org.freedesktop.portal.ScreenCast", "org.freedesktop.portal.Request", "org.freedesktop.portal.Session"))


def say(line):
    print(line, flush=True)


class Portal:
    def __init__(self, args, connection):
        self.args = args
        self.connection = connection
        self.sessions = {}  # handle -> registration id
        self.requests = {}

    def sender_id(self, sender):
        return sender[1:].replace(".", "_")

    def new_request(self, sender, options, method, results):
        token = options.get("handle_token", "t%d" % len(self.requests))
        path = "%s/request/%s/%s" % (PATH, self.sender_id(sender), token)
        reg = self.connection.register_object(path, REQUEST, self.on_request_call, None, None)
        self.requests[path] = reg
        if method != self.args.silent:
            code = self.args.start_response if method == "Start" else 0

            def answer():
                if path in self.requests:
                    self.connection.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                                GLib.Variant("(ua{sv})", (code, results() if code == 0 else {})))
                    self.connection.unregister_object(self.requests.pop(path))
                return False

            GLib.timeout_add(self.args.delay_ms, answer)
        return path

    def on_request_call(self, connection, sender, path, interface, method, params, invocation):
        if path in self.requests:
            connection.unregister_object(self.requests.pop(path))
        say("request-closed %s" % path)
        invocation.return_value(None)

    def on_session_call(self, connection, sender, path, interface, method, params, invocation):
        self.close_session(path, tell=False)
        say("session-closed %s" % path)
        invocation.return_value(None)

    def close_session(self, handle, tell):
        reg = self.sessions.pop(handle, None)
        if reg is None:
            return
        if tell:
            self.connection.emit_signal(None, handle, "org.freedesktop.portal.Session", "Closed",
                                        GLib.Variant("(a{sv})", ({},)))
        self.connection.unregister_object(reg)

    def node_id(self):
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            out = subprocess.run(["pw-dump"], capture_output=True, text=True).stdout
            for obj in json.loads(out or "[]"):
                props = (obj.get("info") or {}).get("props") or {}
                if obj.get("type", "").endswith(":Node") and props.get("node.name") == self.args.node_name:
                    return obj["id"]
            time.sleep(0.05)
        return 0

    def on_call(self, connection, sender, path, interface, method, params, invocation):
        say("call %s" % method)
        args = params.unpack()
        if method == "CreateSession":
            options = args[0]
            handle = "%s/session/%s/%s" % (PATH, self.sender_id(sender), options["session_handle_token"])
            self.sessions[handle] = connection.register_object(handle, SESSION, self.on_session_call, None, None)
            invocation.return_value(GLib.Variant("(o)", (self.new_request(
                sender, options, method, lambda: {"session_handle": GLib.Variant("s", handle)}),)))
        elif method == "SelectSources":
            say("select %s" % json.dumps({k: v for k, v in args[1].items() if k != "handle_token"}, sort_keys=True))
            invocation.return_value(GLib.Variant("(o)", (self.new_request(sender, args[1], method, dict),)))
        elif method == "Start":
            def granted():
                stream = {"size": GLib.Variant("(ii)", (self.args.width, self.args.height)),
                          "source_type": GLib.Variant("u", 1)}
                return {"streams": GLib.Variant("a(ua{sv})", [(self.node_id(), stream)])}
            invocation.return_value(GLib.Variant("(o)", (self.new_request(sender, args[2], method, granted),)))
        elif method == "OpenPipeWireRemote":
            if args[0] not in self.sessions:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "no such session")
                return
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(self.args.pipewire_socket)
            fds = Gio.UnixFDList.new_from_array([s.detach()])
            invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)

    def on_get(self, connection, sender, path, interface, name):
        return GLib.Variant("u", {"AvailableSourceTypes": 3, "AvailableCursorModes": 3, "version": 4}[name])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bus", required=True)
    parser.add_argument("--node-name", required=True)
    parser.add_argument("--pipewire-socket", required=True)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    parser.add_argument("--silent", default="", help="a method whose request never answers")
    parser.add_argument("--start-response", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=10)
    args = parser.parse_args()

    connection = Gio.DBusConnection.new_for_address_sync(
        args.bus, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    portal = Portal(args, connection)
    connection.register_object(PATH, SCREENCAST, portal.on_call, portal.on_get, None)
    loop = GLib.MainLoop()

    def on_stdin(channel, condition):
        line = channel.readline()
        if not line or line.strip() == "quit":
            loop.quit()
            return False
        if line.strip() == "close":
            for handle in list(portal.sessions):
                portal.close_session(handle, tell=True)
            say("closed")
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    Gio.bus_own_name_on_connection(connection, PORTAL, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("ready"), lambda *_: (say("lost-name"), loop.quit()))
    loop.run()
    connection.flush_sync(None)


if __name__ == "__main__":
    main()
