#!/usr/bin/python3
"""A second implementation of the sensitive-data detectors over Python's own regular
expressions (the same expressions, where \\d is any Unicode decimal digit), with python-stdnum
making the card and account numbers. Prints one JSON line per generated page:
{"chars": [...], "categories": [...], "matches": [[start, end, category], ...]}.

    oracle.py SEED COUNT
"""

import json
import random
import re
import sys
import unicodedata

from stdnum import luhn
from stdnum.iso7064 import mod_97_10

WHITE_SPACE = set([*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028, 0x2029,
                   0x202F, 0x205F, 0x3000])
DASHES = set([*range(0x2010, 0x2016), 0x2212, 0xFE63, 0xFF0D])

EMAIL = re.compile(r"[A-Za-z0-9._%+\-]+@(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z]{2,24}")
PHONE = re.compile(r"\+\d{1,3}[ .\-]?(?:\(\d{1,4}\)[ .\-]?)?\d{1,4}(?:[ .\-]?\d{2,4}){1,5}"
                   r"|(?:1[ .\-])?(?:\([2-9]\d{2}\)[ \-]?|[2-9]\d{2}[ .\-])[2-9]\d{2}[ .\-]\d{4}"
                   r"|[2-9]\d{2}-\d{4}")
SSN = re.compile(r"\d{3}-\d{2}-\d{4}|\d{3} \d{2} \d{4}")
CARD = re.compile(r"\d+(?:[ \-]\d+)*")
RUN = re.compile(r"\d+")
IBAN = re.compile(r"[A-Z]{2}\d{2}")

IBAN_LENGTHS = {}
for length, codes in [(15, "NO"), (16, "BE"), (18, "DK FI FK FO GL NL SD"), (19, "MK SI"),
                      (20, "AT BA EE KZ LT LU MN XK"), (21, "CH HR LI LV"), (22, "BG BH CR DE GB GE IE ME RS VA"),
                      (23, "AE GI IL IQ OM SO TL"), (24, "AD CZ ES MD PK RO SA SE SK TN VG"), (25, "LY PT ST"),
                      (26, "IS TR"), (27, "BI DJ FR GR IT MC MR SM"), (28, "AL AZ BY CY DO GT HU LB NI PL SV"),
                      (29, "BR EG PS QA UA"), (30, "JO KW MU YE"), (31, "MT SC"), (32, "LC"), (33, "RU")]:
    for code in codes.split():
        IBAN_LENGTHS[code] = length


def alnum(c):
    if c is None:
        return False
    return c.isascii() and c.isalnum() or c.isalpha() or unicodedata.category(c) in ("Nd", "Nl", "No")


def ascii_digits(s):
    return [int(c) for c in s if "0" <= c <= "9"]


def normalise(points):
    text, index = [], []
    in_space = False
    for i, p in enumerate(points):
        if p > 0x10FFFF or 0xD800 <= p <= 0xDFFF:
            p = 0xFFFD
        if p in WHITE_SPACE:
            if not in_space and text:
                text.append(" ")
                index.append(i)
            in_space = True
            continue
        in_space = False
        text.append("-" if p in DASHES else chr(p))
        index.append(i)
    return "".join(text), index


def before(t, i):
    return t[i - 1] if i > 0 else None


def after(t, i):
    return t[i] if i < len(t) else None


def stands_alone(t, s, e):
    joiners = ",-./_"
    b = before(t, s)
    if b is not None:
        if alnum(b) or b in "$\u00a2\u00a3\u00a5\u20ac\u20b9":
            return False
        if b in joiners and alnum(before(t, s - 1)):
            return False
    a = after(t, e)
    if a is not None:
        if alnum(a) or a == "%":
            return False
        if a in joiners and alnum(after(t, e + 1)):
            return False
    return True


def emails(t):
    for m in EMAIL.finditer(t):
        s, e = m.start(), m.end()
        while s < e and t[s] == ".":
            s += 1
        if s < e and t[s] == "@":
            continue
        if alnum(after(t, e)):
            continue
        yield s, e


def phones(t):
    for m in PHONE.finditer(t):
        n = len(ascii_digits(m.group()))
        ok = 8 <= n <= 15 if m.group().startswith("+") else n in (7, 10, 11)
        if ok and stands_alone(t, m.start(), m.end()):
            yield m.start(), m.end()


def ssns(t):
    for m in SSN.finditer(t):
        d = ascii_digits(m.group())
        if len(d) < 5:
            continue
        area = d[0] * 100 + d[1] * 10 + d[2]
        if area == 0 or area == 666 or area >= 900 or (d[3] == 0 and d[4] == 0) or all(x == 0 for x in d[5:]):
            continue
        if stands_alone(t, m.start(), m.end()):
            yield m.start(), m.end()


def issuer(d):
    n = len(d)
    s = "".join(map(str, d))

    def p(k):
        return int(s[:k])
    if s[0] == "4" and n in (13, 16, 19):
        return True
    if (51 <= p(2) <= 55 or 2221 <= p(4) <= 2720) and n == 16:
        return True
    if p(2) in (34, 37) and n == 15:
        return True
    if (p(4) == 6011 or p(2) == 65 or 644 <= p(3) <= 649 or 622126 <= p(6) <= 622925) and 16 <= n <= 19:
        return True
    if p(2) == 62 and 16 <= n <= 19:
        return True
    if (300 <= p(3) <= 305 or p(2) in (36, 38, 39)) and 14 <= n <= 19:
        return True
    if 3528 <= p(4) <= 3589 and 16 <= n <= 19:
        return True
    if p(4) in (5018, 5020, 5038, 5893, 6304, 6759, 6761, 6762, 6763) and 13 <= n <= 19:
        return True
    return 2200 <= p(4) <= 2204 and n == 16


def card_span(t, s, e):
    piece = t[s:e]
    d = ascii_digits(piece)
    if not 13 <= len(d) <= 19:
        return False
    others = [c for c in piece if not "0" <= c <= "9"]
    if others and (len(set(others)) != 1 or others[0] not in " -"):
        return False
    return issuer(d) and luhn.is_valid("".join(map(str, d))) and stands_alone(t, s, e)


def cards(t):
    for m in CARD.finditer(t):
        runs = [(r.start(), r.end()) for r in RUN.finditer(t, m.start(), m.end())]
        n = len(runs)
        a, b = 0, n
        while a < n:
            if b > a and card_span(t, runs[a][0], runs[b - 1][1]):
                yield runs[a][0], runs[b - 1][1]
                a, b = b, n
                continue
            b -= 1
            if b <= a:
                a, b = a + 1, n


def ibans(t):
    last = 0
    for m in IBAN.finditer(t):
        s = m.start()
        if s < last or m.group()[:2] not in IBAN_LENGTHS:
            continue
        length = IBAN_LENGTHS[m.group()[:2]]
        if alnum(before(t, s)):
            continue
        got, pos, end = "", s, s
        ok = lambda c: "A" <= c <= "Z" or "0" <= c <= "9"
        while len(got) < length and pos < len(t):
            if ok(t[pos]):
                got += t[pos]
                pos += 1
                end = pos
            elif t[pos] == " " and got and pos + 1 < len(t) and ok(t[pos + 1]):
                pos += 1
            else:
                break
        if len(got) < length or alnum(after(t, end)):
            continue
        r = 0
        for c in got[4:] + got[:4]:
            r = (r * 10 + int(c)) % 97 if c.isdigit() else (r * 100 + ord(c) - 55) % 97
        if r == 1:
            yield s, end
            last = end


DETECTORS = [emails, phones, ssns, cards, ibans]


def find(points, categories):
    t, index = normalise(points)
    found = []
    for c in categories:
        for s, e in DETECTORS[c](t):
            found.append((index[s], index[e - 1], c))
    found.sort(key=lambda m: (m[0], -m[1]))  # stable
    kept = []
    for m in found:
        if not kept or m[0] > kept[-1][1]:
            kept.append(m)
    return kept


# --- generated pages ------------------------------------------------------------------------

NOISE = list("abcXYZ019 ,./_-%$@+()") + ["\u00a0", "\t", "\u2013", "\u2212", "\u20ac", "\u00e9", "\u216b",
                                         "\u00bd", "\u0628", "\u0660", "\u0663", "\u0669", "\u3000"]


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def sep(rng, choices=" -"):
    return rng.choice(choices)


def email(rng):
    local = "".join(rng.choice("abcdefxyz019._%+-") for _ in range(rng.randint(1, 8)))
    labels = ["".join(rng.choice("abc-9") for _ in range(rng.randint(1, 5))) for _ in range(rng.randint(1, 3))]
    return rng.choice(["", ".", ".."]) + local + "@" + ".".join(labels) + "." + rng.choice(["com", "io", "x", "museum"])


def phone(rng):
    shape = rng.randrange(4)
    if shape == 0:
        return "+" + digits(rng, rng.randint(1, 3)) + sep(rng, " .-") + digits(rng, rng.randint(1, 4)) + \
            "".join(sep(rng, " .-") + digits(rng, rng.randint(2, 4)) for _ in range(rng.randint(1, 4)))
    if shape == 1:
        return "(" + rng.choice("2345") + digits(rng, 2) + ") " + rng.choice("6789") + digits(rng, 2) + "-" + digits(rng, 4)
    if shape == 2:
        return rng.choice(["", "1-", "1 "]) + rng.choice("2389") + digits(rng, 2) + sep(rng, " .-") + \
            rng.choice("2389") + digits(rng, 2) + sep(rng, " .-") + digits(rng, 4)
    return rng.choice("2345") + digits(rng, 2) + "-" + digits(rng, 4)


def ssn(rng):
    s = rng.choice(["-", " ", "\u00a0", "\u2013", "\u2212"])
    area = rng.choice(["000", "666", "901", "123", "555", digits(rng, 3)])
    return area + s + rng.choice(["00", digits(rng, 2)]) + s + rng.choice(["0000", digits(rng, 4)])


def card(rng):
    prefix = rng.choice(["4", "51", "2221", "34", "6011", "65", "644", "622126", "62", "300", "36", "3528", "5018",
                         "2200", "9"])
    n = rng.choice([13, 14, 15, 16, 17, 19])
    body = prefix + digits(rng, max(0, n - 1 - len(prefix)))
    number = body + (luhn.calc_check_digit(body) if rng.random() < 0.8 else rng.choice("0123456789"))
    s = rng.choice([" ", "-", "", "mixed"])
    groups = [number[i:i + 4] for i in range(0, len(number), 4)]
    if s == "mixed":
        return groups[0] + "".join(rng.choice(" -") + g for g in groups[1:])
    return s.join(groups)


def iban(rng):
    country = rng.choice(sorted(IBAN_LENGTHS) + ["ZZ"])
    length = IBAN_LENGTHS.get(country, 22)
    bban = "".join(rng.choice("ABCDEFXYZ0123456789") for _ in range(length - 4))
    check = mod_97_10.calc_check_digits(bban + country)
    if rng.random() < 0.2:
        check = digits(rng, 2)
    number = country + check + bban
    if rng.random() < 0.1:
        number = number.lower()
    groups = [number[i:i + 4] for i in range(0, len(number), 4)]
    return rng.choice([" ", "", "  "]).join(groups)


MAKERS = [email, phone, ssn, card, iban]


def page(rng):
    parts = []
    for _ in range(rng.randint(1, 6)):
        if rng.random() < 0.3:
            parts.append("".join(rng.choice(NOISE) for _ in range(rng.randint(1, 4))))
        else:
            parts.append(rng.choice(MAKERS)(rng))
    points = []
    for part in parts:
        points.extend(ord(c) for c in part)
        points.extend(ord(c) for c in rng.choice([" ", "\u00a0", "", ", ", ".", "x", "  "]))
    if rng.random() < 0.1:
        points.insert(rng.randrange(len(points) + 1), rng.choice([0xD800, 0x110000]))
    return points


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        points = page(rng)
        categories = rng.sample(range(5), rng.randint(1, 5))
        print(json.dumps({"chars": points, "categories": categories, "matches": find(points, categories)}))


if __name__ == "__main__":
    main()
