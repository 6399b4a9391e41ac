#!/usr/bin/python3
"""Signs a PDF in an incremental update, as e-signature services do, with a throwaway key.

    sign_pdf.py INPUT OUTPUT PASSWORD WORKDIR

INPUT may be protected (PASSWORD, the owner's, opens it; empty for a file that is not). Its
AcroForm must be an indirect object whose first field is an unsigned signature field holding no
direct string (its /T an indirect string, say): the update then rewrites the field and adds the
signature dictionary without a string of its own but Contents, which readers take in the clear
also in a protected file, so the script needs none of the file's keys. A file without an
AcroForm first gets one with such a field from qpdf, which keeps the file's protection as it is
(same handler, key and passwords). The update gets a classic
cross-reference section and a trailer that repeats the input's Root, Encrypt and ID. The
detached CMS signature over the byte range comes from `openssl cms -sign` with a self-signed
certificate made in WORKDIR.
"""

import json
import re
import subprocess
import sys
from pathlib import Path

CONTENTS_BYTES = 8192


def qpdf_object(path, password, what):
    argv = ["qpdf", "--show-object=" + what, path]
    if password:
        argv.insert(1, "--password=" + password)
    out = subprocess.run(argv, check=True, capture_output=True).stdout.decode("latin-1")
    return out.strip()


def ref_after(text, key):
    m = re.search(r"/" + key + r"\s+(\d+)\s+(\d+)\s+R", text)
    if not m:
        raise SystemExit(f"no indirect /{key} in {text!r}")
    return int(m.group(1)), int(m.group(2))


def last_startxref(data):
    m = list(re.finditer(rb"startxref\s+(\d+)", data))
    if not m:
        raise SystemExit("no startxref")
    return int(m[-1].group(1))


def raw_trailer(data):
    m = list(re.finditer(rb"trailer\s*(<<.*?>>)\s*startxref", data, re.S))
    if not m:
        raise SystemExit("the input's last section must be a classic table")
    return m[-1].group(1).decode("latin-1")


def make_key(workdir):
    key, cert = workdir / "key.pem", workdir / "cert.pem"
    if not cert.exists():
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                        str(cert), "-days", "2", "-subj", "/CN=Throwaway Test Signer"], check=True,
                       capture_output=True)
    return key, cert


def qpdf_json(path, password, what):
    argv = ["qpdf", "--password=" + password, "--json-output=2", "--json-object=" + what, path]
    return json.loads(subprocess.run(argv, check=True, capture_output=True).stdout)["qpdf"]


def with_signature_field(source, password, workdir):
    head, objects = qpdf_json(source, password, "trailer")
    root = objects["trailer"]["value"]["/Root"]
    number, generation = root.split()[:2]
    catalog = qpdf_json(source, password, f"{number},{generation}")[1]["obj:" + root]["value"]
    if "/AcroForm" in catalog:
        return source
    n = head["maxobjectid"] + 1
    catalog["/AcroForm"] = f"{n} 0 R"
    field = {"/FT": "/Sig", "/T": f"{n + 2} 0 R", "/Type": "/Annot", "/Subtype": "/Widget", "/Rect": [0, 0, 0, 0],
             "/F": 132}
    patch = {"qpdf": [head, {"obj:" + root: {"value": catalog},
                             f"obj:{n} 0 R": {"value": {"/Fields": [f"{n + 1} 0 R"]}},
                             f"obj:{n + 1} 0 R": {"value": field},
                             f"obj:{n + 2} 0 R": {"value": "u:Signature1"}}]}
    (workdir / "field.json").write_text(json.dumps(patch))
    prepared = workdir / "with-field.pdf"
    subprocess.run(["qpdf", "--password=" + password, "--object-streams=disable",
                    "--update-from-json=" + str(workdir / "field.json"), source, str(prepared)], check=True,
                   capture_output=True)
    return str(prepared)


def main():
    source, target, password, workdir = sys.argv[1], sys.argv[2], sys.argv[3], Path(sys.argv[4])
    source = with_signature_field(source, password, workdir)
    data = Path(source).read_bytes()
    trailer = raw_trailer(data)
    size = int(re.search(r"/Size\s+(\d+)", trailer).group(1))
    root = ref_after(trailer, "Root")
    catalog = qpdf_object(source, password, f"{root[0]},{root[1]}")
    form = ref_after(catalog, "AcroForm")
    acroform = qpdf_object(source, password, f"{form[0]},{form[1]}")
    field = tuple(int(n) for n in re.search(r"/Fields\s*\[\s*(\d+)\s+(\d+)\s+R", acroform).groups())
    field_dict = qpdf_object(source, password, f"{field[0]},{field[1]}")
    if "(" in field_dict or "<" in field_dict[2:-2]:
        raise SystemExit("the field must hold no direct string: " + field_dict)

    sig = size
    placeholder = b"0" * (2 * CONTENTS_BYTES)
    byte_range_slot = b"[0 0000000000 0000000000 0000000000]"
    sig_body = (b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " +
                byte_range_slot + b" /Contents <" + placeholder + b"> >>")
    field_body = field_dict[:-2].rstrip().encode("latin-1") + f" /V {sig} 0 R >>".encode()

    update = bytearray()
    if not data.endswith(b"\n"):
        update += b"\n"
    offsets = {}
    base = len(data)
    offsets[field[0]] = base + len(update)
    update += f"{field[0]} {field[1]} obj\n".encode() + field_body + b"\nendobj\n"
    offsets[sig] = base + len(update)
    update += f"{sig} 0 obj\n".encode() + sig_body + b"\nendobj\n"
    xref = base + len(update)
    update += b"xref\n0 1\n0000000000 65535 f \n"
    gens = {field[0]: field[1], sig: 0}
    for number in sorted(offsets):
        update += f"{number} 1\n{offsets[number]:010d} {gens[number]:05d} n \n".encode()
    kept = ""
    for key in ("Root", "Info", "Encrypt"):
        m = re.search(r"/" + key + r"\s+\d+\s+\d+\s+R", trailer)
        if m:
            kept += " " + m.group(0)
    id_entry = re.search(r"/ID\s*\[[^\]]*\]", trailer)
    if id_entry:
        kept += " " + id_entry.group(0)
    prev = last_startxref(data)
    update += f"trailer\n<< /Size {sig + 1}{kept} /Prev {prev} >>\nstartxref\n{xref}\n%%EOF\n".encode()

    signed = bytearray(data) + update
    contents_at = signed.rindex(b"/Contents <") + len(b"/Contents ")
    contents_end = contents_at + 2 + len(placeholder)
    ranges = f"[0 {contents_at:010d} {contents_end:010d} {len(signed) - contents_end:010d}]".encode()
    slot_at = signed.rindex(byte_range_slot)
    signed[slot_at:slot_at + len(byte_range_slot)] = ranges

    key, cert = make_key(workdir)
    covered = workdir / "covered.bin"
    covered.write_bytes(bytes(signed[:contents_at]) + bytes(signed[contents_end:]))
    der = workdir / "signature.der"
    subprocess.run(["openssl", "cms", "-sign", "-binary", "-in", str(covered), "-signer", str(cert), "-inkey",
                    str(key), "-outform", "DER", "-out", str(der), "-md", "sha256"], check=True, capture_output=True)
    blob = der.read_bytes().hex().encode()
    if len(blob) > len(placeholder):
        raise SystemExit("the signature does not fit")
    signed[contents_at + 1:contents_at + 1 + len(blob)] = blob
    Path(target).write_bytes(bytes(signed))


if __name__ == "__main__":
    main()
