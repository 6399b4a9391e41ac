#!/usr/bin/python3
"""Independent checks of exported text against poppler's pdftotext and LibreOffice.

    text_checks.py text <ours.txt> <file.pdf> [allowed extra characters]
        per page, the same characters (not white space, NFKC) as pdftotext -enc UTF-8, less the
        characters pdftotext adds or drops on its own (bidi controls, flags, line-end hyphens);
        pages separated by "\\f\\n"; no blank line between lines.
    text_checks.py markdown <ours.md> <file.pdf> <running words file> [share]
        the Markdown's words, markup undone, in pdftotext's order (a common subsequence of at
        least 90 % of them, and of pdftotext's less the running header and footer words), line-end
        hyphens aside.
    text_checks.py page-order <ours.txt> <file.pdf> [share]
        page by page (ours separated by "\f"), the words in pdftotext's order: a common
        subsequence of at least the share (90 %) of ours and of pdftotext's.
    text_checks.py same-words <libreoffice.txt> <ours.md>
        the words LibreOffice reads from our DOCX are the Markdown's words in the same order.
    text_checks.py docx <ours.docx>
        what the package's XML holds, one line per body paragraph ("P text") and table row
        ("R cell | cell"), then its header and footer lines ("H text", "F text"; a PAGE field
        as {PAGE}, NUMPAGES as {NUMPAGES}); tabs as \t.

Prints one problem per line; nothing when the check passes.
"""
import collections
import re
import xml.etree.ElementTree as ET
import zipfile
import subprocess
import sys
import unicodedata

IGNORED = set("-\u00ad\u2010") | {chr(c) for c in range(0x202A, 0x202F)} | {chr(c) for c in range(0x1F1E6, 0x1F200)}


def pdftotext(pdf):
    return subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True).stdout


def chars(text, allowed):
    text = unicodedata.normalize("NFKC", text)
    allowed = unicodedata.normalize("NFKC", allowed)
    return collections.Counter(c for c in text if not c.isspace() and c not in IGNORED and c not in allowed)


def undo_markdown(md):
    out = []
    for line in md.split("\n"):
        if re.fullmatch(r"\|( *:?-+:? *\|)+", line):
            continue
        line = re.sub(r"^#{1,6} ", "", line)
        line = re.sub(r"^- ", "", line)
        line = line.replace("\\|", "\x00")
        line = re.sub(r"(?<!\\)\|", " ", line).replace("\x00", "|")
        line = re.sub(r"(?<!\\)\*+", "", line)
        line = re.sub(r"\\([*_`\\])", r"\1", line)
        out.append(line)
    return "\n".join(out)


def words(text):
    return [w for w in re.split(r"\s+", unicodedata.normalize("NFKC", text).replace("-", " ")) if w]


def check_text(ours_path, pdf, allowed=""):
    problems = []
    ours = open(ours_path, encoding="utf-8").read()
    if "\n\n" in ours:
        problems.append("a blank line between lines")
    ref_pages = pdftotext(pdf).split("\f")
    if ref_pages and ref_pages[-1] == "":
        ref_pages.pop()
    ours_pages = ours.split("\f\n") if ours else []
    ref_text_pages = [p for p in ref_pages if p.strip()]
    if len(ours_pages) != len(ref_text_pages):
        problems.append("%d pages of text, pdftotext has %d" % (len(ours_pages), len(ref_text_pages)))
    for i, (a, b) in enumerate(zip(ours_pages, ref_text_pages)):
        ca, cb = chars(a, allowed), chars(b, allowed)
        if ca != cb:
            problems.append("page %d: ours has %s more, pdftotext %s" % (i + 1, dict((ca - cb).most_common(8)),
                                                                        dict((cb - ca).most_common(8))))
    return problems


def ratio_of(a, b):
    """The length of the longest common subsequence of two word lists (bit-parallel, Hyyro's
    form of Allison and Dix): exact, also on text that repeats itself."""
    masks = {}
    for i, w in enumerate(b):
        masks[w] = masks.get(w, 0) | (1 << i)
    full = (1 << len(b)) - 1
    v = full
    for w in a:
        m = masks.get(w, 0)
        u = v & m
        v = ((v + u) | (v - u)) & full
    return len(b) - bin(v).count("1")


def check_markdown(md_path, pdf, running_path, floor=0.9):
    ours = words(undo_markdown(open(md_path, encoding="utf-8").read()))
    # pdftotext's reading order, or its physical one (-layout) where that reads closer: the
    # latter keeps a table's rows, the former a page's columns.
    layout = subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"], capture_output=True, text=True).stdout
    problems = []
    for ref_text in (pdftotext(pdf), layout):
        problems = compare_words(ours, words(ref_text), running_path, pdf, floor)
        if not problems:
            return []
    return problems


def compare_words(ours, ref, running_path, pdf, floor):
    running = collections.Counter(words(open(running_path, encoding="utf-8").read()))
    pages = max(1, pdftotext(pdf).count("\f"))
    # The running header and footer appear once per page in pdftotext's text.
    for w, n in running.items():
        running[w] = n * pages
    kept = []
    for w in ref:
        if running[w] > 0:
            running[w] -= 1
            continue
        kept.append(w)
    matched = ratio_of(ours, kept)
    problems = []
    if not ours:
        return ["no words"]
    if matched < floor * len(ours):
        problems.append("%d of our %d words in pdftotext's order" % (matched, len(ours)))
    if matched < floor * len(kept):
        problems.append("%d of pdftotext's %d words in our order" % (matched, len(kept)))
    return problems


def check_page_order(ours_path, pdf, floor=0.9):
    ours_pages = open(ours_path, encoding="utf-8").read().split("\f")
    their_pages = pdftotext(pdf).split("\f")
    problems = []
    for n, their_text in enumerate(their_pages):
        ours = words(ours_pages[n]) if n < len(ours_pages) else []
        theirs = words(their_text)
        matched = ratio_of(ours, theirs)
        if matched < floor * len(ours) or matched < floor * len(theirs):
            problems.append("page %d: %d words in one order, of our %d and pdftotext's %d" % (n + 1, matched, len(ours), len(theirs)))
    return problems


def check_same_words(lo_path, md_path):
    lo = open(lo_path, encoding="utf-8-sig").read()
    ours = words(undo_markdown(open(md_path, encoding="utf-8").read()))
    theirs = words(lo)
    matched = ratio_of(ours, theirs)
    if matched < 0.98 * max(len(ours), len(theirs)):
        return ["%d words in common of %d (ours) and %d (LibreOffice)" % (matched, len(ours), len(theirs))]
    return []


W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def paragraph_text(p):
    out = []
    for node in p.iter():
        if node.tag == W + "t":
            out.append(node.text or "")
        elif node.tag == W + "tab" and node is not p:
            out.append("\t")
        elif node.tag == W + "br":
            out.append("\n")
        elif node.tag == W + "fldSimple":
            out.append("{%s}" % node.get(W + "instr").strip())
            for t in node.iter(W + "t"):
                t.text = ""
    return "".join(out)


def docx_lines(path):
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        body = ET.fromstring(z.read("word/document.xml")).find(W + "body")
        lines = []
        for child in body:
            if child.tag == W + "p":
                text = paragraph_text(child)
                if text:
                    lines.append("P " + text)
            elif child.tag == W + "tbl":
                for row in child.iter(W + "tr"):
                    cells = [" ".join(paragraph_text(p) for p in tc.iter(W + "p")) for tc in row.iter(W + "tc")]
                    lines.append("R " + " | ".join(cells))
        for part, mark in (("word/header1.xml", "H "), ("word/footer1.xml", "F ")):
            if part in names:
                for p in ET.fromstring(z.read(part)).iter(W + "p"):
                    lines.append(mark + paragraph_text(p))
    return lines


if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "text":
        result = check_text(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")
    elif kind == "docx":
        result = docx_lines(sys.argv[2])
    elif kind == "page-order":
        result = check_page_order(sys.argv[2], sys.argv[3], float(sys.argv[4]) if len(sys.argv) > 4 else 0.9)
    elif kind == "markdown":
        result = check_markdown(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]) if len(sys.argv) > 5 else 0.9)
    else:
        result = check_same_words(sys.argv[2], sys.argv[3])
    for p in result:
        print(p)
