#!/usr/bin/env python3
"""Small .syx helpers for the end-to-end tests.

  syx_tool.py alter IN OUT          every data byte changed, checksums made right again
  syx_tool.py take IN OUT N         the first N messages of IN
  syx_tool.py messages IN           one line per message, in hex
"""
import sys


def messages(data):
    out, start = [], None
    for i, b in enumerate(data):
        if b == 0xF0:
            start = i
        elif b == 0xF7 and start is not None:
            out.append(data[start:i + 1])
            start = None
    return out


def checksum(body):
    return (-sum(body)) & 0x7F


def alter(m):
    body = bytes(m[8:12]) + bytes(((b + 5) % 0x60) + 0x20 for b in m[12:-2])
    return bytes(m[:8]) + body + bytes([checksum(body), 0xF7])


def main():
    cmd = sys.argv[1]
    data = open(sys.argv[2], "rb").read()
    if cmd == "alter":
        open(sys.argv[3], "wb").write(b"".join(alter(m) for m in messages(data)))
    elif cmd == "take":
        open(sys.argv[3], "wb").write(b"".join(messages(data)[: int(sys.argv[4])]))
    elif cmd == "messages":
        for m in messages(data):
            print(" ".join("%02x" % b for b in m))
    else:
        sys.exit("unknown command " + cmd)


main()
