#!/usr/bin/env python3
"""Sends lines to the front panel's command socket with a plain TCP socket.

    python3 socket_query.py PORT LINE...

Each line gets exactly one reply line (LF ended): the instrument's reply, or
an error line beginning with "?" ("?link not answering").
"""
import socket
import sys

port = int(sys.argv[1])
with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
    replies = sock.makefile("r", encoding="utf-8", newline="\n")
    for line in sys.argv[2:]:
        sock.sendall(line.encode() + b"\n")
        print(replies.readline().rstrip("\n"))
