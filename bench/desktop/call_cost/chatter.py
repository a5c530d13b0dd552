#!/usr/bin/env python3
# Chat traffic for the soak: one member of voice channel CHANNEL on the test server at PORT who posts
# RATE messages a second in that channel's chat until stopped, every fifth a reply to an earlier one and
# every seventh a longer paragraph, so the windows' chat keeps growing as it does in a busy hour.
# Prints "joined" once in the channel and "posted N" every hundred messages.
# Usage: chatter.py PORT TOKEN NAME CHANNEL [RATE]
import json
import socket
import sys
import time

port, token, name, channel = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
rate = float(sys.argv[5]) if len(sys.argv) > 5 else 2.0
words = ("voice", "share", "camera", "lobby", "frame", "delay", "packet", "window", "people", "chat",
         "server", "picture", "screen", "minute", "reply", "message", "the", "a", "of", "and")

sock = socket.create_connection(("127.0.0.1", port))
reader = sock.makefile("r", encoding="utf-8")


def send(message):
    sock.sendall((json.dumps(message, separators=(",", ":")) + "\n").encode())


def wait_for(kind):
    for line in reader:
        if json.loads(line).get("type") == kind:
            return json.loads(line)
    sys.exit(f"connection closed before {kind}")


send({"type": "Hello", "version": 12, "token": token, "name": name})
wait_for("Welcome")
send({"type": "JoinChannel", "channel_id": channel})
print("joined", flush=True)
sock.setblocking(False)

posted, ids, pending = 0, [], b""
start = time.monotonic()
while True:
    try:
        pending += sock.recv(1 << 16)
    except BlockingIOError:
        pass
    *lines, pending = pending.split(b"\n")
    for line in lines:
        m = json.loads(line)
        if m.get("type") == "Chat" and m.get("id"):
            ids.append(m["id"])
    n = posted + 1
    text = " ".join(words[(n * 7 + i * 3) % len(words)] for i in range(6 if n % 7 else 60))
    message = {"type": "ChatSend", "channel_id": channel, "text": f"{n}: {text}"}
    if n % 5 == 0 and ids:
        message["reply_to"] = ids[-3 if len(ids) >= 3 else 0]
    send(message)
    posted = n
    if posted % 100 == 0:
        print("posted", posted, flush=True)
    time.sleep(max(0.0, start + posted / rate - time.monotonic()))
