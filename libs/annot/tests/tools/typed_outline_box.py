#!/usr/bin/python3
"""The box of a typed signature, worked out with fontTools, independently of FreeType.

    typed_outline_box.py FONT TEXT     prints "aspect height" of TEXT set in FONT

One glyph a character from the font's Unicode character map, placed by its hmtx advance and the
first kern-table value of each pair (no shaping), quadratic segments raised to cubics, and the
box of every end and control point (the control box), as the signature outliner draws it. A
character without a glyph moves the pen by the space's advance (a quarter em without one) and
breaks the kerning.
"""

import sys

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont


class ControlPointPen(BasePen):
    def __init__(self, glyph_set, dx):
        super().__init__(glyph_set)
        self.dx = dx
        self.points = []
        self.current = (0.0, 0.0)

    def _add(self, x, y):
        self.points.append((x + self.dx, y))

    def _moveTo(self, p):
        self._add(*p)
        self.current = p

    def _lineTo(self, p):
        self._add(*p)
        self.current = p

    def _qCurveToOne(self, q, p):
        k = 2.0 / 3.0
        p0 = self.current
        self._add(p0[0] + k * (q[0] - p0[0]), p0[1] + k * (q[1] - p0[1]))
        self._add(p[0] + k * (q[0] - p[0]), p[1] + k * (q[1] - p[1]))
        self._add(*p)
        self.current = p

    def _curveToOne(self, c1, c2, p):
        self._add(*c1)
        self._add(*c2)
        self._add(*p)
        self.current = p


def kern_value(font, left, right):
    if "kern" not in font:
        return 0
    for table in font["kern"].kernTables:
        if getattr(table, "format", None) != 0:
            continue
        pairs = getattr(table, "kernTable", {})
        if (left, right) in pairs:
            return pairs[(left, right)]
    return 0


def main():
    font = TTFont(sys.argv[1])
    text = sys.argv[2].strip()
    cmap = font.getBestCmap()
    glyph_set = font.getGlyphSet()
    hmtx = font["hmtx"]
    upem = font["head"].unitsPerEm
    space = cmap.get(0x20)
    gap = hmtx[space][0] if space else upem * 0.25
    x, previous, points = 0.0, None, []
    for ch in text:
        name = cmap.get(ord(ch))
        if name is None:
            x += gap
            previous = None
            continue
        if previous is not None:
            x += kern_value(font, previous, name)
        pen = ControlPointPen(glyph_set, x)
        glyph_set[name].draw(pen)
        points += pen.points
        x += hmtx[name][0]
        previous = name
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    height = max(ys) - min(ys)
    print((max(xs) - min(xs)) / height, height)


if __name__ == "__main__":
    main()
