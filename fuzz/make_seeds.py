#!/usr/bin/env python3
"""Writes the small seed corpus of the fuzz targets: real-looking ink notes and text files.

Run from the repository root; the seeds are committed, so this is only needed to change them."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def pwi(paragraphs, fonts=1, images=()):
    """An ink note: 36-byte header with the font count at 24, the font table, then the elements."""
    head = bytearray(b"{\\pwi" + bytes(19))
    head += struct.pack("<H", fonts) + bytes(10)
    body = bytearray(bytes(80 * fonts))
    body += b"\x00\x00"  # the search for the first paragraph looks for 00 00 41 00
    for i, run in enumerate(paragraphs):
        element = bytearray(b"A\x00" + bytes(28)) + run + b"\x00"
        body += element
        if i < len(images):
            data = images[i]
            body += b"C\x00" + bytes(10) + struct.pack("<H", len(data)) + data
    return bytes(head + body)


def oidtable(paths, count=None, size=4096, mark=1, mapped=None):
    """An identifier table: 12-byte header (mark, 1, mapped size, count), then 544-byte entries laid
    out as the object store's file record (type, pad, attributes, parent, 260-character path, time,
    length)."""
    out = bytearray(size)
    struct.pack_into("<HHII", out, 0, mark, 1, size if mapped is None else mapped,
                     len(paths) if count is None else count)
    for i, (kind, path) in enumerate(paths):
        at = 12 + 544 * i
        if at + 544 > size:
            break
        name = path.encode("utf-16-le")[: 520]
        struct.pack_into("<HHII", out, at, kind, 0, 0x20, 0)
        out[at + 12: at + 12 + len(name)] = name
    return bytes(out)


NOTES = [(1, "\\My Documents\\Notes\\a.pwi"), (0, "\\My Documents\\gone.pwi"), (1, "\\My Documents\\c.pwi")]

SEEDS = {
    "oidtable": {
        "three.vol": oidtable(NOTES),
        "grown.vol": oidtable(NOTES * 3, size=8192),
        "truncated.vol": oidtable(NOTES)[:600],
        "count_beyond.vol": oidtable(NOTES, count=100000),
        "size_lies.vol": oidtable(NOTES, mapped=1 << 30),
        "bad_mark.vol": oidtable(NOTES, mark=7),
        "unterminated.vol": oidtable([(1, "x" * 300)]),
        "empty.vol": b"",
    },
    "pwi": {
        "plain.pwi": pwi([b"Hi\xc4\x00", b"second line\xc4\x00"]),
        "codes.pwi": pwi([b"\xc0\xac\x20 euro \xc1\xa9\xc4\x04tab\xe5\x01\x00\xe6\x0a\x00\xe8\x07\x00end\xc4\x00"]),
        "image.pwi": pwi([b"before\xc4\x00", b"after\xc4\x00"], images=[bytes(10)]),
        "fonts.pwi": pwi([b"three fonts\xc4\x00"], fonts=3),
        "unknown.pwi": pwi([b"kept\xc4\x00"]) + b"B\x00" + bytes(40),
        "nomark.pwi": b"not an ink note\r\njust text\x00tail",
        "skips.pwi": pwi([b"\xc4\x19xx\xc4\x1bxxxxxx\xc4\x07\xe9\x01\xef\x02ok\xc4\x00"]),
    },
    "text": {
        "ansi.txt": b"caf\xe9 cr\xe8me\r\nline two\n",
        "utf8.txt": b"\xef\xbb\xbfcaf\xc3\xa9 \xe2\x82\xac\r\n",
        "utf16le.txt": b"\xff\xfe" + "h\u00e9llo\r\n".encode("utf-16-le"),
        "utf16be.txt": b"\xfe\xff" + "h\u00e9llo\r\n".encode("utf-16-be"),
        "utf32be.txt": b"\x00\x00\xfe\xff\x00\x00\x00A",
        "zerostart.txt": b"\xfe\xff\x00\x00\x00A",
        "odd.txt": b"\xff\xfeA\x00B",
        "empty.txt": b"",
    },
}


def main():
    for folder, files in SEEDS.items():
        os.makedirs(os.path.join(ROOT, folder), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(ROOT, folder, name), "wb") as f:
                f.write(data)
    # The load target takes both kinds.
    os.makedirs(os.path.join(ROOT, "load"), exist_ok=True)
    for folder, files in SEEDS.items():
        if folder == "oidtable":
            continue
        for name, data in files.items():
            with open(os.path.join(ROOT, "load", name), "wb") as f:
                # First byte: which name the file is loaded under (odd: ".pwi", even: ".txt").
                f.write(bytes([1 if name.endswith(".pwi") else 0]) + data)


if __name__ == "__main__":
    main()
