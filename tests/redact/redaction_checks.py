#!/usr/bin/python3
"""Independent checks of one redacted file against the file it was made from, with poppler,
mupdf, qpdf and Pillow. Reads a JSON description of the check (see the test's check helper),
prints one JSON list of problems: empty when the redaction holds.

Coordinates in that description: "areas" and "exceptions" carry, per page, the rectangle as displayed
(points, origin at the top left, x right, y down: what the renderers and pdftotext -x -y use)
and "user" (the same rectangle in the page's user space, PDF order).
"""

import json
import math
import os
import re
import subprocess
import sys

from PIL import Image, ImageChops

problems = []


def run(*argv, binary=False):
    done = subprocess.run(argv, capture_output=True)
    if done.returncode not in (0, 1, 2, 3) and argv[0] != "qpdf":
        problems.append(f"{' '.join(argv)} exited {done.returncode}: {done.stderr[:300]!r}")
    return done.stdout if binary else done.stdout.decode("utf-8", "replace")


def inside(point, rect, margin=0.0):
    """Strictly inside, by more than margin: a glyph whose origin lies on an area's edge (the
    space after a hit) is not in it, whatever single precision did to the edge."""
    x, y = point
    x0, y0, x1, y1 = rect
    return x0 + margin < x < x1 - margin and y0 + margin < y < y1 - margin


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def grown(rect, by):
    return [rect[0] - by, rect[1] - by, rect[2] + by, rect[3] + by]


def text_checks(spec):
    after = spec["after"]
    markers = spec["text_markers"]
    # Poppler's tools read the MediaBox unless told otherwise; the areas are on the page as shown.
    whole = run("pdftotext", "-cropbox", "-enc", "UTF-8", after, "-")
    for m in markers:
        if m in whole:
            problems.append(f"pdftotext shows {m!r}")
    for area in spec["areas"]:
        x0, y0, x1, y1 = area["rect"]
        page = str(area["page"] + 1)
        cut = run("pdftotext", "-cropbox", "-enc", "UTF-8", "-f", page, "-l", page, "-r", "72", "-x", str(int(x0)), "-y",
                  str(int(y0)), "-W", str(int(x1 - x0) + 2), "-H", str(int(y1 - y0) + 2), after, "-")
        for m in markers:
            if m in cut:
                problems.append(f"pdftotext -x -y -W -H of area {area} shows {m!r}")
    mu = run("mutool", "draw", "-F", "txt", "-o", "-", after)
    for m in markers:
        if m in mu:
            problems.append(f"mutool draw -F txt shows {m!r}")


TRACE_TEXT = re.compile(r"<(fill_text|stroke_text|clip_text|clip_stroke_text|ignore_text)\b[^>]*transform=\"([^\"]*)\"")
SPAN = re.compile(r"<span\b[^>]*wmode=\"(\d)\"[^>]*trm=\"([^\"]*)\"")
GLYPH = re.compile(r"<g unicode=\"([^\"]*)\"[^>]*x=\"([-\d.e]+)\" y=\"([-\d.e]+)\"(?:[^>]*adv=\"([-\d.e]+)\")?")


def trace_checks(spec):
    trace = run("mutool", "draw", "-F", "trace", "-o", "-", spec["after"])
    pages = trace.split("<page ")[1:]
    for index, page in enumerate(pages):
        areas = [a["rect"] for a in spec["areas"] if a["page"] == index]
        if not areas:
            continue
        transform = None
        span = None
        for line in page.splitlines():
            t = TRACE_TEXT.search(line)
            if t:
                kind = t.group(1)
                transform = [float(v) for v in t.group(2).split()]
                continue
            sp = SPAN.search(line)
            if sp:
                span = (sp.group(1), [float(v) for v in sp.group(2).split()])
                continue
            g = GLYPH.search(line)
            if g and transform:
                x, y = float(g.group(2)), float(g.group(3))
                a, b, c, d, e, f = transform
                # A glyph set along a line is under an area when the middle of its advance is, or
                # a point of it from either end (a full stop kerned under the word before starts
                # a little inside the word's box); a glyph of no advance, or one set down a
                # vertical line, when its origin is.
                adv = float(g.group(4)) if g.group(4) else 0.0
                points = [(x, y)]
                if span and span[0] == "0" and adv > 0:
                    vx, vy = span[1][0] * adv, span[1][1] * adv
                    length = math.hypot(a * vx + c * vy, b * vx + d * vy)
                    share = min(0.5, 1.0 / length) if length > 0 else 0.5
                    points = [(x + vx * t, y + vy * t) for t in (share, 0.5, 1 - share)]
                for px, py in points:
                    point = (a * px + c * py + e, b * px + d * py + f)
                    hit = [rect for rect in areas if inside(point, rect, 0.01)]
                    if hit:
                        problems.append(f"mutool trace: {kind} glyph {g.group(1)!r} at {point} inside {hit[0]}")
                        break


def grep_checks(spec, workdir):
    qdf = os.path.join(workdir, "after.qdf.pdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", spec["after"], qdf], capture_output=True)
    data = open(qdf, "rb").read()
    count = 0
    for line in data.split(b"\n"):
        if any(m.encode("latin-1") in line for m in spec["grep_markers"]):
            count += 1
    if count != spec["grep_expected"]:
        problems.append(f"qdf grep finds {count} lines with the marker, expected {spec['grep_expected']}")


def json_checks(spec):
    doc = json.loads(run("qpdf", "--json", spec["after"]))
    objects = doc["qpdf"][1]

    def value(ref):
        entry = objects.get("obj:" + ref) if isinstance(ref, str) else None
        if entry is None:
            return ref
        return entry.get("value", entry.get("stream", {}).get("dict"))

    for index, page in enumerate(doc["pages"]):
        page_dict = value(page["object"])
        if "/Thumb" in page_dict:
            problems.append(f"page {index + 1} keeps /Thumb")
        annots = page_dict.get("/Annots", [])
        annots = value(annots) if isinstance(annots, str) else annots
        for ref in annots or []:
            annot = value(ref)
            rect = value(annot.get("/Rect")) if isinstance(annot, dict) else None
            if not rect or len(rect) != 4 or annot.get("/Subtype") in spec.get("kept_annotations", []):
                continue
            r = [min(rect[0], rect[2]), min(rect[1], rect[3]), max(rect[0], rect[2]), max(rect[1], rect[3])]
            for area in spec["areas"]:
                if area["page"] == index and overlaps(r, area["user"]):
                    problems.append(f"annotation {ref} ({annot.get('/Subtype')}) over area {area['user']}")
    names = {f.get("fullname") for f in doc["acroform"]["fields"]}
    for gone in spec.get("gone_fields", []):
        if gone in names:
            problems.append(f"field {gone} is still in the form")
    for key, entry in objects.items():
        stream = entry.get("stream") if isinstance(entry, dict) else None
        if stream and stream.get("dict", {}).get("/Type") == "/Metadata":
            data = run("qpdf", f"--show-object={key[4:].split()[0]}", "--filtered-stream-data", spec["after"])
            if "Thumbnails" in data:
                problems.append("the XMP packet keeps its thumbnails")


def render(tool, pdf, out_prefix, page):
    if tool == "pdftoppm":
        run("pdftoppm", "-cropbox", "-r", "100", "-f", str(page + 1), "-l", str(page + 1), "-singlefile", "-png", pdf, out_prefix)
        return out_prefix + ".png"
    path = out_prefix + ".png"
    run("mutool", "draw", "-r", "100", "-o", path, pdf, str(page + 1))
    return path


def pixel_checks(spec, workdir):
    scale = 100 / 72
    fill = tuple(round(c * 255) for c in spec["fill"])
    for page in sorted({a["page"] for a in spec["areas"]} | {i["page"] for i in spec.get("images", [])}):
        areas = [a["rect"] for a in spec["areas"] if a["page"] == page]
        excluded = [e["rect"] for e in spec.get("exceptions", []) if e["page"] == page]
        for tool in ("pdftoppm", "mutool"):
            before = Image.open(render(tool, spec["before"], os.path.join(workdir, f"b-{tool}-{page}"), page)).convert("RGB")
            after = Image.open(render(tool, spec["after"], os.path.join(workdir, f"a-{tool}-{page}"), page)).convert("RGB")
            if before.size != after.size:
                problems.append(f"{tool} page {page + 1}: size {before.size} became {after.size}")
                continue
            diff = ImageChops.difference(before, after).convert("L").point(lambda v: 255 if v else 0)
            mask = Image.new("L", diff.size, 255)
            for rect in areas + excluded:
                px = [int(rect[0] * scale) - 2, int(rect[1] * scale) - 2, int(rect[2] * scale + 1) + 2,
                      int(rect[3] * scale + 1) + 2]
                mask.paste(0, px)
            outside = ImageChops.multiply(diff, mask)
            changed = sum(1 for v in outside.getdata() if v)
            if changed:
                problems.append(f"{tool} page {page + 1}: {changed} pixels differ outside the areas")
            for rect in areas:
                px = [int(rect[0] * scale) + 2, int(rect[1] * scale) + 2, int(rect[2] * scale) - 2, int(rect[3] * scale) - 2]
                if px[2] <= px[0] or px[3] <= px[1]:
                    continue
                colours = after.crop(px).getcolors(1 << 20) or []
                off = [c for c in colours if max(abs(c[1][i] - fill[i]) for i in range(3)) > 2]
                if off:
                    problems.append(f"{tool} page {page + 1}: area {rect} shows {sum(n for n, _ in off)} pixels not the fill")


WORD = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>')


def words(pdf):
    pages = run("pdftotext", "-cropbox", "-bbox", pdf, "-").split("<page ")[1:]
    return [[(m.group(5), [float(m.group(i)) for i in range(1, 5)]) for m in WORD.finditer(p)] for p in pages]


def lies_inside(box, rect):
    return rect[0] <= box[0] and box[2] <= rect[2] and rect[1] <= box[1] and box[3] <= rect[3]


def word_checks(spec):
    before, after = words(spec["before"]), words(spec["after"])
    for index, page in enumerate(before):
        areas = [a["rect"] for a in spec["areas"] if a["page"] == index]
        guard = [grown(a, 0.5) for a in areas]
        guard += [e["rect"] for e in spec.get("exceptions", []) if e["page"] == index]
        left = list(after[index]) if index < len(after) else []
        for text, box in page:
            if any(lies_inside(box, a) for a in areas):
                if any(w[0] == text and all(abs(w[1][i] - box[i]) <= 0.5 for i in range(4)) for w in left):
                    problems.append(f"page {index + 1}: word {text!r} at {box} inside an area is still there")
                continue
            if any(overlaps(box, g) for g in guard):
                continue
            match = next((w for w in left if w[0] == text and all(abs(w[1][i] - box[i]) <= 0.01 for i in range(4))), None)
            if match is None:
                problems.append(f"page {index + 1}: word {text!r} at {box} lost or moved")
            else:
                left.remove(match)


def image_checks(spec, workdir):
    for check in spec.get("images", []):
        page = str(check["page"] + 1)
        lists = {}
        for which in ("before", "after"):
            prefix = os.path.join(workdir, f"img-{which}-{page}")
            run("pdfimages", "-png", "-f", page, "-l", page, spec[which], prefix)
            listing = run("pdfimages", "-list", "-f", page, "-l", page, spec[which]).splitlines()[2:]
            lists[which] = (prefix, [line.split() for line in listing])
        b_prefix, b_list = lists["before"]
        a_prefix, a_list = lists["after"]
        bi, ai = check["before_index"], check["after_index"]
        if ai >= len(a_list) or bi >= len(b_list):
            problems.append(f"image check {check}: images {b_list} / {a_list}")
            continue
        if b_list[bi][5] != a_list[ai][5]:
            problems.append(f"image {ai}: colour {b_list[bi][5]} became {a_list[ai][5]}")
        before = Image.open(f"{b_prefix}-{bi:03d}.png")
        after = Image.open(f"{a_prefix}-{ai:03d}.png")
        if before.size != after.size:
            problems.append(f"image {ai}: size {before.size} became {after.size}")
            continue
        x0, y0, x1, y1 = check["covered"]
        fill = check["fill"]
        b_px, a_px = before.load(), after.load()
        err, n = 0.0, 0
        for y in range(before.size[1]):
            for x in range(before.size[0]):
                value = a_px[x, y]
                values = value if isinstance(value, tuple) else (value,)
                if x0 <= x < x1 and y0 <= y < y1:
                    if any(abs(v - fill) > (8 if check.get("lossy") else 0) for v in values):
                        problems.append(f"image {ai}: sample ({x}, {y}) is {value}, not the fill {fill}")
                        return
                    continue
                old = b_px[x, y]
                olds = old if isinstance(old, tuple) else (old,)
                for o, v in zip(olds, values):
                    err += (o - v) ** 2
                    n += 1
        if check.get("lossy"):
            import math
            mse = err / max(n, 1)
            psnr = 99 if mse == 0 else 10 * math.log10(255 * 255 / mse)
            if psnr < 35:
                problems.append(f"image {ai}: PSNR {psnr:.1f} dB outside the covered block")
        elif err:
            problems.append(f"image {ai}: samples outside the covered block changed")


def main():
    spec = json.load(open(sys.argv[1]))
    workdir = spec["workdir"]
    text_checks(spec)
    trace_checks(spec)
    grep_checks(spec, workdir)
    json_checks(spec)
    if spec.get("pixels", True):
        pixel_checks(spec, workdir)
        word_checks(spec)
    image_checks(spec, workdir)
    print(json.dumps(problems))


if __name__ == "__main__":
    main()
