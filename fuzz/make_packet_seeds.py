#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_packet: transfers as the desktop sends them, good and malformed.

Each seed: flags, the first packet's length (16-bit), later packets' length less one, then the
bytes of the transfer. Run from anywhere; the seeds are committed."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "packet")


def transfer(name, content, flags=1, later=63, raw_first=None):
    first = raw_first if raw_first is not None else b"\x80\0\0\0" + name.encode("utf-16-le") + b"\0\0"
    head = first + content[:40]
    rest = content[40:]
    return bytes([flags]) + struct.pack("<H", len(head)) + bytes([later]) + head + rest


SEEDS = {
    "note": transfer("x.pwi", b"a note" * 30),
    "folder": transfer("Work\\y.pwi", b"in a folder" * 10, flags=0),
    "slash": transfer("Work/z.txt", b"z" * 100),
    "rename": transfer("renamed.pwi", b"renamed", flags=5),
    "cut": transfer("cut.pwi", b"never finished" * 20, flags=9),
    "ink": transfer("ink.pwi", b"{\\pwi" + bytes(19) + b"\x01\x00" + bytes(10) + bytes(80) + b"\0\0A\0" + bytes(28)
                    + b"Hi\xc4\0", flags=3),
    "parent": transfer("..\\..\\Windows\\x.pwi", b"escape"),
    "rooted": transfer("\\Windows\\x.pwi", b"escape"),
    "device": transfer("\\\\?\\C:\\x.pwi", b"escape"),
    "drive": transfer("C:x.pwi", b"escape"),
    "host": transfer("Notes\\..\\..\\Host\\tmp\\x", b"escape"),
    "unterminated": transfer("", b"", raw_first=b"\x80\0\0\0" + "abc".encode("utf-16-le")),
    "short": bytes([1, 2, 0, 0]) + b"\x80\0",
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
