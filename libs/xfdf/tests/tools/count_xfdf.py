#!/usr/bin/python3
"""What an XFDF import should count, read with Python's own XML parser.

    count_xfdf.py FILE PAGES     prints "imported skipped out_of_range"

An annotation element (one of the fourteen kinds, by local name) counts when its rect holds
exactly four finite numbers; a page at or beyond PAGES is out of range; highlights, underlines,
strike-outs, ink with a gesture, text and free-text notes are imported, every other kind skipped.
"""

import math
import re
import sys
import xml.etree.ElementTree as ET

KINDS = {"highlight", "underline", "strikeout", "squiggly", "text", "freetext", "ink", "square",
         "circle", "line", "polygon", "polyline", "stamp", "caret"}


def local(name):
    name = name.split("}", 1)[-1]
    return name.split(":", 1)[-1]


def numbers(text):
    out = []
    for piece in re.split(r"[, \n\t\r]", text):
        try:
            value = float(piece.strip())
        except ValueError:
            continue
        if math.isfinite(value):
            out.append(value)
    return out


def page_of(text):
    text = (text or "").strip()
    if text.startswith("+"):
        text = text[1:]
    if not text.isdigit() or int(text) >= 2 ** 32:
        return 0
    return int(text)


def main():
    root = ET.parse(sys.argv[1]).getroot()
    pages = int(sys.argv[2])
    imported = skipped = out_of_range = 0
    for element in root.iter():
        kind = local(element.tag)
        if kind not in KINDS:
            continue
        rect = next((v for k, v in element.attrib.items() if local(k) == "rect"), None)
        if rect is None or len(numbers(rect)) != 4:
            continue
        page = page_of(next((v for k, v in element.attrib.items() if local(k) == "page"), None))
        if page >= pages:
            out_of_range += 1
        elif kind in ("highlight", "underline", "strikeout", "text", "freetext"):
            imported += 1
        elif kind == "ink" and any(local(g.tag) == "gesture" for g in element.iter()):
            imported += 1
        else:
            skipped += 1
    print(imported, skipped, out_of_range)


if __name__ == "__main__":
    main()
