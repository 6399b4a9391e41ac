#!/usr/bin/python3
"""Checks a DOCX or XLSX package the way an office program opens it, independently of the
writer: every entry well-formed XML (media aside), every entry typed in [Content_Types].xml,
every override naming an entry, every relationship of a known type pointing at an entry, each
root element in its namespace, and the entries in the writer's fixed order.

Usage: package_check.py <package>  -- prints one problem per line; nothing when it passes.
"""
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

CT = "http://schemas.openxmlformats.org/package/2006/content-types"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
OD = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

RELATIONSHIP_TYPES = {OD + t for t in ("officeDocument", "styles", "settings", "header", "footer", "image",
                                       "extended-properties", "worksheet", "sharedStrings")}
RELATIONSHIP_TYPES.add("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties")

ROOTS = {
    "[Content_Types].xml": "{%s}Types" % CT,
    "docProps/core.xml": "{http://schemas.openxmlformats.org/package/2006/metadata/core-properties}coreProperties",
    "docProps/app.xml": "{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}Properties",
    "word/document.xml": "{%s}document" % W,
    "word/styles.xml": "{%s}styles" % W,
    "word/settings.xml": "{%s}settings" % W,
    "word/header1.xml": "{%s}hdr" % W,
    "word/footer1.xml": "{%s}ftr" % W,
    "xl/workbook.xml": "{%s}workbook" % S,
    "xl/styles.xml": "{%s}styleSheet" % S,
    "xl/sharedStrings.xml": "{%s}sst" % S,
}

CONTENT_TYPES = {
    "/word/document.xml": "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "/word/styles.xml": "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml",
    "/word/settings.xml": "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml",
    "/word/header1.xml": "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml",
    "/word/footer1.xml": "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml",
    "/docProps/core.xml": "application/vnd.openxmlformats-package.core-properties+xml",
    "/docProps/app.xml": "application/vnd.openxmlformats-officedocument.extended-properties+xml",
    "/xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
    "/xl/styles.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
    "/xl/sharedStrings.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
}

DOCX_ORDER = ["[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml", "word/document.xml",
              "word/styles.xml", "word/settings.xml", "word/_rels/document.xml.rels", "word/header1.xml",
              "word/footer1.xml"]
XLSX_ORDER = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
              "xl/sharedStrings.xml"]


def rels_source(name):
    folder = posixpath.dirname(posixpath.dirname(name))
    return folder


def main(path):
    problems = []
    z = zipfile.ZipFile(path)
    names = [i.filename for i in z.infolist()]
    trees = {}
    for name in names:
        if name.startswith("word/media/"):
            continue
        try:
            trees[name] = ET.fromstring(z.read(name))
        except ET.ParseError as e:
            problems.append("%s is not well-formed: %s" % (name, e))
        if not z.read(name).startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'):
            problems.append("%s lacks the XML declaration" % name)
    types = trees.get("[Content_Types].xml")
    if types is None:
        return problems + ["no [Content_Types].xml"]
    defaults = {d.get("Extension"): d.get("ContentType") for d in types.findall("{%s}Default" % CT)}
    overrides = {o.get("PartName"): o.get("ContentType") for o in types.findall("{%s}Override" % CT)}
    for part, ctype in overrides.items():
        if part.lstrip("/") not in names:
            problems.append("override for a missing part %s" % part)
        expected = CONTENT_TYPES.get(part)
        if re.fullmatch(r"/xl/worksheets/sheet\d+\.xml", part):
            expected = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
        if expected != ctype:
            problems.append("%s has content type %s" % (part, ctype))
    for name in names:
        if "/" + name not in overrides and name.rsplit(".", 1)[-1] not in defaults:
            problems.append("%s has no content type" % name)
    for name, tree in trees.items():
        expected_root = ROOTS.get(name)
        if name.startswith("xl/worksheets/"):
            expected_root = "{%s}worksheet" % S
        if name.endswith(".rels"):
            expected_root = "{%s}Relationships" % PR
        if expected_root and tree.tag != expected_root:
            problems.append("%s has the root %s" % (name, tree.tag))
        if not name.endswith(".rels"):
            continue
        source_folder = rels_source(name)
        ids = set()
        for rel in tree.findall("{%s}Relationship" % PR):
            if rel.get("Id") in ids:
                problems.append("%s repeats the id %s" % (name, rel.get("Id")))
            ids.add(rel.get("Id"))
            if rel.get("Type") not in RELATIONSHIP_TYPES:
                problems.append("%s has the relationship type %s" % (name, rel.get("Type")))
            target = posixpath.normpath(posixpath.join(source_folder, rel.get("Target")))
            if target not in names:
                problems.append("%s points at a missing %s" % (name, target))
    order = DOCX_ORDER if "word/document.xml" in names else XLSX_ORDER
    fixed = [n for n in names if n in order]
    if fixed != [n for n in order if n in names]:
        problems.append("entries out of order: %s" % names)
    tail = [n for n in names if n not in order]
    expected_tail = sorted(tail, key=lambda n: int(re.search(r"(\d+)\.\w+$", n).group(1)))
    if tail != expected_tail or names[:len(fixed)] != fixed:
        problems.append("numbered entries out of order: %s" % names)
    return problems


if __name__ == "__main__":
    for p in main(sys.argv[1]):
        print(p)
