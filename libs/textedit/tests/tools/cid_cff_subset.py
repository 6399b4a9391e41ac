#!/usr/bin/env python3
"""Writes the C++ header of a small CID-keyed CFF program, as XeTeX and LuaTeX embed them: a
subset of an OpenType CFF font whose glyphs keep their places in the whole font as CIDs, so a
CID is not the glyph's index in the subset.

    cid_cff_subset.py FONT.otf LETTERS > cid_cff_fixture.hpp

Needs fontTools (python3-fonttools). The header holds the program's bytes, each letter's CID and
each CID's width in thousandths."""
import io
import sys

from fontTools import subset
from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
from fontTools.ttLib import TTFont


def main():
    source, letters = sys.argv[1], sys.argv[2]
    font = TTFont(source)
    order = font.getGlyphOrder()
    cmap = font.getBestCmap()
    names = sorted({cmap[ord(c)] for c in letters}, key=order.index)
    cid_of = {name: order.index(name) for name in names}
    options = subset.Options()
    options.desubroutinize = True
    options.notdef_outline = True
    options.glyph_names = True
    options.layout_features = []
    options.name_IDs = []
    options.hinting = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=names)
    subsetter.subset(font)

    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    glyphs = top.CharStrings
    kept = [".notdef"] + names
    renamed = {".notdef": ".notdef", **{name: "cid%05d" % cid_of[name] for name in names}}
    fd = FontDict()
    fd.Private = top.Private
    fd.FontName = "fixture"
    array = FDArrayIndex()
    array.append(fd)
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = max(cid_of.values()) + 1
    top.FDArray = array
    top.FDSelect = FDSelect()
    top.FDSelect.format = 3
    top.FDSelect.gidArray = [0] * len(kept)
    for key in ("Private", "Encoding"):
        top.rawDict.pop(key, None)
        if key in top.__dict__:
            del top.__dict__[key]
    glyphs.charStrings = {renamed[name]: glyphs.charStrings[name] for name in kept}
    top.charset = [renamed[name] for name in kept]
    glyphs.charset = top.charset
    cff.fontNames = ["FIXTURE+NimbusRoman-Regular"]
    out = io.BytesIO()
    cff.compile(out, font)
    data = out.getvalue()
    per_em = font["head"].unitsPerEm
    hmtx = font["hmtx"]

    print("#pragma once")
    print("// Written by tools/cid_cff_subset.py from " + source.rsplit("/", 1)[-1] + " for the letters")
    print("// \"" + letters + "\": a CID-keyed CFF program whose CIDs are the glyphs' places in the whole font.")
    print()
    print("#include <cstdint>")
    print("#include <string_view>")
    print()
    print("namespace vellum::textedit::test {")
    print()
    print("inline constexpr std::string_view kCidCffProgramHex =")
    hexed = data.hex()
    for i in range(0, len(hexed), 96):
        print('    "' + hexed[i:i + 96] + '"')
    print("    ;")
    print()
    print("struct CidCffGlyph {")
    print("  char32_t letter;")
    print("  std::uint16_t cid;")
    print("  int width;  // thousandths of the size")
    print("};")
    print()
    print("inline constexpr CidCffGlyph kCidCffGlyphs[] = {")
    for c in sorted(set(letters)):
        name = cmap[ord(c)]
        print("    {U'%s', %d, %d}," % (c if c != "'" else "\\'", cid_of[name], round(hmtx[name][0] * 1000 / per_em)))
    print("};")
    print()
    print("}  // namespace vellum::textedit::test")


main()
