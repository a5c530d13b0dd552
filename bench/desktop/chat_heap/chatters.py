#!/usr/bin/env python3
# A busy call chat for the chat-heap benchmark: COUNT members of voice channel CHANNEL on the test server
# at PORT who post RATE lines a second between them, in turn, so that none passes the server's limit of
# one a second; every fifth line a reply to a recent one and every seventh a longer paragraph. Prints
# "joined" once all are in the channel and "posted N" every hundred lines. A pause (SIGSTOP) does not
# make it catch up in a burst afterwards.
# Usage: chatters.py PORT TOKEN CHANNEL COUNT RATE
import json
import socket
import sys
import time

port, token, channel = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
count, rate = int(sys.argv[4]), float(sys.argv[5])
words = ("voice", "share", "camera", "lobby", "frame", "delay", "packet", "window", "people", "chat",
         "server", "picture", "screen", "minute", "reply", "message", "the", "a", "of", "and")


def line_of(message):
    return (json.dumps(message, separators=(",", ":")) + "\n").encode()


def join(i):
    sock = socket.create_connection(("127.0.0.1", port))
    reader = sock.makefile("r", encoding="utf-8")
    sock.sendall(line_of({"type": "Hello", "version": 12, "token": token, "name": f"chatter{i}"}))
    for line in reader:
        if json.loads(line).get("type") == "Welcome":
            break
    else:
        sys.exit("connection closed before Welcome")
    sock.sendall(line_of({"type": "JoinChannel", "channel_id": channel}))
    sock.setblocking(False)
    return sock


socks = [join(i) for i in range(count)]
print("joined", flush=True)
recent, pending = [], [b""] * count
posted = 0
start = time.monotonic()
while True:
    for i, sock in enumerate(socks):
        try:
            while chunk := sock.recv(1 << 16):
                pending[i] += chunk
        except BlockingIOError:
            pass
        *lines, pending[i] = pending[i].split(b"\n")
        if i > 0:
            continue
        for line in lines:
            m = json.loads(line)
            if m.get("type") == "Chat" and m.get("id"):
                recent = (recent + [m["id"]])[-10:]
    n = posted + 1
    text = " ".join(words[(n * 7 + i * 3) % len(words)] for i in range(6 if n % 7 else 60))
    message = {"type": "ChatSend", "channel_id": channel, "text": f"{n}: {text}"}
    if n % 5 == 0 and recent:
        message["reply_to"] = recent[-3 if len(recent) >= 3 else 0]
    socks[n % count].sendall(line_of(message))
    posted = n
    if posted % 100 == 0:
        print("posted", posted, flush=True)
    due = start + posted / rate
    if time.monotonic() - due > 1.0:
        start = time.monotonic() - posted / rate
        due = start + posted / rate
    time.sleep(max(0.0, due - time.monotonic()))
