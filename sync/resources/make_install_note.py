#!/usr/bin/env python3
"""Writes install_note.pwi, the Pocket Word Ink note that the install task carries as its body.

Run it again after changing the text below; the generated file is kept beside this script so that a
build needs no Python. The layout is the one the note converter reads: a 36-byte header with the file
mark and the font count, the font table (80 bytes a font), then paragraph elements, each a 30-byte
fixed part and a text run ending in C4 00 (the paragraph end).
"""
import os
import struct
import sys

PAGE = "https://tarsil.example/pellora"

# (style, text): style picks the run's formatting codes (the converter drops them).
PARAGRAPHS = [
    ("title", "How to Enable Desktop Pellora"),
    ("body", "Congratulations,"),
    ("body", "Quillet Mobile has been successfully installed and the Pellora component has been enabled "
             "on the device. You may need to enable Pellora synchronization for your Personal Computer. "
             "Follow these steps to enable Pellora synchronization."),
    ("body", "1. Open ActiveSync; double click the Task Bar Icon."),
    ("body", "2. Open ActiveSync Options; select Tools > Options."),
    ("body", "3. Select Notes; check to enable synchronization."),
    ("heading", "Notes item missing?"),
    ("link", PAGE + " - Click Here to enable Outlook Notes Sync for Windows Mobile Smartphone; "
             "please select run when prompted."),
    ("body", "Pellora is made by Tarsil; visit " + PAGE + " for news and help."),
]

FONTS = ["Tahoma", "Tahoma Bold"]

# Formatting codes as the format spells them: E5-E8 take two bytes, E9-EF one.
STYLE_CODES = {
    "title": bytes([0xE5, 0x01, 0x00, 0xE6, 0x0E, 0x00, 0xE9, 0x01]),
    "heading": bytes([0xE5, 0x01, 0x00, 0xE9, 0x01]),
    "link": bytes([0xE7, 0x02, 0x00, 0xEA, 0x01]),
    "body": b"",
}


def run_bytes(style, text):
    out = bytearray(STYLE_CODES[style])
    for ch in text:
        code = ord(ch)
        if code > 0xFF:
            out += bytes([0xC0, code & 0xFF, code >> 8])
        elif code in (0x00,) or 0xC0 <= code <= 0xC4 or 0xE5 <= code <= 0xEF:
            out += bytes([0xC1, code])  # a byte that would read as a code goes as a one-byte character
        else:
            out.append(code)
    out += bytes([0xC4])  # with the run's terminating zero: C4 00, the paragraph end
    return bytes(out)


def build():
    header = bytearray(36)
    header[0:5] = b"{\\pwi"
    header[5:24] = b"\x00" * 19
    struct.pack_into("<H", header, 24, len(FONTS))
    data = bytearray(header)
    for name in FONTS:
        record = bytearray(80)
        encoded = name.encode("utf-16-le")[:62]
        record[0:len(encoded)] = encoded
        data += record
    data += b"\x00\x00"  # the converter looks for 00 00 41 00 to find the first paragraph
    for style, text in PARAGRAPHS:
        fixed = bytearray(30)
        fixed[0:2] = b"\x41\x00"
        struct.pack_into("<H", fixed, 2, len(text))
        data += fixed
        data += run_bytes(style, text)
        data += b"\x00"
    return bytes(data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "install_note.pwi")
    with open(out, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
