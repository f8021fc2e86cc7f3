#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Run from anywhere: python3 fuzz/make_corpus.py. The same tools give the same
bytes on every run: file times, modes and the time zone are fixed, Info-ZIP
is told to store no extra attributes, and the archives built by hand below
are laid out field by field. Every seed stays under 4 KiB so that the
fuzzers start from shapes, not bulk.

Seeds:
  fuzz_scan     archives from Info-ZIP zip and Python's zipfile, and hostile
                shapes: cut short, an end record inside the comment, offsets
                past the end, ZIP64 records saturated and dangling, local
                offsets in ZIP64 blocks, an archive stored in an archive,
                names with zero bytes, code page 936 bytes and "..".
  fuzz_check    the scan's seeds, and archives whose data and structure the
                check and verification have something to say about: a stub
                in front, a count below the directory's, a broken central
                signature, a flipped data byte, a descriptor that disagrees;
                an entry of every method verification decodes (bzip2
                and LZMA by zipfile, zstd and XZ by Debian's tools), LZMA
                without its end-marker flag, streams asking for a 4 GiB
                dictionary or a 2 GiB window, and zeros recorded far too
                short; and an Office and an OpenDocument package with
                something wrong for each package check.
  fuzz_extract  one byte choosing what is planted in the destination (0
                nothing, 1 the base folder as a link, 2 a link in word/),
                then an archive whose names aim at those links.
  fuzz_plan     six texts, each of the first five as a length byte and its
                bytes, the destination folder as the rest.
  fuzz_compare  two files: a little-endian 16-bit length and the first file,
                then the second. Pairs of small packages that differ the ways
                documents do: times, order, a word, attribute order and
                prefixes, rsids, a relationship's Id, a part missing, a name's
                case, a stub in front, a cut-off end.
"""

import io
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
LIMIT = 4096
FIXED_TIME = (2020, 1, 2, 3, 4, 6)
FIXED_EPOCH = 1577934246  # 2020-01-02 03:04:06 UTC

DOCX_PARTS = [
    ("[Content_Types].xml",
     b'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
     b'package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>'),
    ("_rels/.rels",
     b'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
     b'relationships"><Relationship Id="rId1" Target="word/document.xml"/></Relationships>'),
    ("word/document.xml", b'<?xml version="1.0"?><w:document><w:body><w:p/></w:body></w:document>'),
    ("word/_rels/document.xml.rels", b'<?xml version="1.0"?><Relationships/>'),
]


# ---- archives by hand, field by field ----

def dos_time_date():
    y, mo, d, h, mi, s = FIXED_TIME
    return (h << 11) | (mi << 5) | (s // 2), ((y - 1980) << 9) | (mo << 5) | d


def build(entries, comment=b"", **end):
    """entries: dicts with name (bytes), data (bytes), and optional flags,
    method, local_offset (what the central header claims), extra, and
    local_* values for a local header that disagrees with its central one."""
    t, d = dos_time_date()
    out = bytearray()
    offsets = []
    for e in entries:
        offsets.append(len(out))
        data = e.get("data", b"")
        extra = e.get("extra", b"")
        name = e.get("local_name", e["name"])
        size = e.get("local_size", len(data))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.get("local_flags", e.get("flags", 0)),
                           e.get("local_method", e.get("method", 0)), e.get("local_time", t), d,
                           e.get("local_crc", _crc(e.get("content", data))), size, e.get("size", size), len(name),
                           len(extra))
        out += name + extra + data
    central_at = len(out)
    for e, at in zip(entries, offsets):
        data = e.get("data", b"")
        out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, e.get("flags", 0), e.get("method", 0),
                           t, d, _crc(e.get("content", data)), len(data), e.get("size", len(data)), len(e["name"]),
                           0, 0, 0, 0, 0o100644 << 16, e.get("local_offset", at))
        out += e["name"]
    central_size = len(out) - central_at
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, end.get("count", len(entries)), end.get("count", len(entries)),
                       end.get("size", central_size), end.get("offset", central_at), end.get("comment_length", len(comment)))
    out += comment
    return bytes(out)


def _crc(data):
    import zlib
    return zlib.crc32(data) & 0xFFFFFFFF


def zip64_shaped(locator_target=None):
    """An archive whose end record sends readers to ZIP64 records for every
    value; with locator_target, the locator points there instead."""
    body = build([{"name": b"big.bin", "data": b"x" * 16}, {"name": b"b.txt", "data": b"b"}])
    end_at = body.rfind(b"PK\x05\x06")
    head, plain_end = body[:end_at], body[end_at:]
    central_at = struct.unpack_from("<I", plain_end, 16)[0]
    z64_at = len(head)
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 2, 2, end_at - central_at, central_at)
    target = z64_at if locator_target is None else locator_target
    locator = struct.pack("<IIQI", 0x07064B50, 0, target, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return head + record + locator + end


def zip64_local_offsets():
    """Central headers whose local-header offsets are in their ZIP64 blocks."""
    t, d = dos_time_date()
    out = bytearray()
    entries = [(b"a.xml", b"<a/>"), (b"b.xml", b"<b/>")]
    offsets = []
    for name, data in entries:
        offsets.append(len(out))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, t, d, _crc(data), len(data), len(data),
                           len(name), 0) + name + data
    central_at = len(out)
    for (name, data), at in zip(entries, offsets):
        extra = struct.pack("<HHQ", 1, 8, at)
        out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x032D, 45, 0, 0, t, d, _crc(data), len(data),
                           len(data), len(name), len(extra), 0, 0, 0, 0o100644 << 16, 0xFFFFFFFF) + name + extra
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 2, 2, len(out) - central_at, central_at, 0)
    return bytes(out)


def hostile():
    docx = python_docx()
    good = build([{"name": b"word/document.xml", "data": b"<w:document/>"},
                  {"name": b"docProps/app.xml", "data": b"<Properties/>"}])
    end_at = good.rfind(b"PK\x05\x06")
    fake_end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, 46, 0, 200)
    return {
        # The central directory cut in the middle of its second entry, the
        # end record kept; and an archive whose end record is itself cut.
        "truncated-central.zip": good[: end_at - 20] + good[end_at:],
        "truncated-end-record.zip": docx[:-10],
        # Only the end record survives, its directory gone.
        "truncated-end-only.zip": good[end_at:],
        # A record in the comment whose own comment would run past the end,
        # so the real one before it is the one to take.
        "end-in-comment.zip": build([{"name": b"a.xml", "data": b"<a/>"}], comment=b"note:" + fake_end),
        "central-offset-past-end.zip": build([{"name": b"a.xml", "data": b"<a/>"}], offset=0x7FFFFFF0),
        "local-offset-past-end.zip": build([{"name": b"a.xml", "data": b"<a/>", "local_offset": 0xFFFFFF00},
                                            {"name": b"b.xml", "data": b"<b/>"}]),
        "count-beyond-directory.zip": build([{"name": b"a.xml", "data": b"<a/>"}], count=0xFFFF),
        "zip64-records.zip": zip64_shaped(),
        "zip64-locator-dangling.zip": zip64_shaped(locator_target=3),
        "zip64-local-offsets.zip": zip64_local_offsets(),
        # An archive stored, uncompressed, inside another: two end records.
        "nested-stored.zip": build([{"name": b"inner.docx", "data": docx[:1500]},
                                    {"name": b"outer.xml", "data": b"<o/>"}]),
        # Local headers that disagree with their central ones, and one that
        # leaves CRC-32 and sizes to a data descriptor as flag bit 3 allows.
        "local-disagrees.zip": build([
            {"name": b"word/document.xml", "data": b"<w/>", "local_name": b"word/other.xml", "local_method": 8,
             "local_time": 0x1234},
            {"name": b"deferred.xml", "data": b"<d/>", "flags": 8, "local_crc": 0, "local_size": 0},
            {"name": b"deferred-wrong.xml", "data": b"<e/>", "flags": 8, "local_crc": 1, "local_flags": 0},
        ]),
        "names-odd.zip": build([
            {"name": b"../../etc/evil", "data": b"e"},
            {"name": b"a\\..\\b.xml", "data": b"b"},
            {"name": b"word\x00hidden.xml", "data": b"z"},
            {"name": "文档/内容.xml".encode("gbk"), "data": b"g"},
            {"name": "文档/内容.xml".encode("utf-8"), "data": b"u", "flags": 0x800},
            {"name": b"bad\xff\xfe\xc0\x80", "data": b"x", "flags": 0x800},
            {"name": b"tab\there\r\n\x1b[0m", "data": b"t"},
        ]),
    }


# ---- archives from real producers ----

def infozip(parts, *args):
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for name, data in parts:
            p = Path(tmp, name)
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(data)
            names.append(name)
        for p in sorted(Path(tmp).rglob("*"), reverse=True):
            os.chmod(p, 0o755 if p.is_dir() else 0o644)
            os.utime(p, (FIXED_EPOCH, FIXED_EPOCH))
        target = Path(tmp, "out.zip")
        env = dict(os.environ, TZ="UTC")
        subprocess.run(["zip", "-q", "-X", *args, str(target), *names], cwd=tmp, env=env, check=True,
                       input=b"made by zip for the fuzz seeds\n")
        return target.read_bytes()


def python_zip(parts, compression, flags=None):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        for name, data in parts:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = compression
            info.external_attr = 0o100644 << 16
            zf.writestr(info, data)
        zf.comment = b"python zipfile seed"
    return buf.getvalue()


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot go back in, so it writes data descriptors."""

    def __init__(self):
        self.buf = io.BytesIO()

    def writable(self):
        return True

    def write(self, b):
        return self.buf.write(b)


def python_streamed():
    out = Unseekable()
    with zipfile.ZipFile(out, "w") as zf:
        for name, data in DOCX_PARTS[:3]:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            zf.writestr(info, data)
    return out.buf.getvalue()


def python_docx():
    return python_zip(DOCX_PARTS, zipfile.ZIP_DEFLATED)


def python_zip64():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        info = zipfile.ZipInfo("word/document.xml", date_time=FIXED_TIME)
        with zf.open(info, "w", force_zip64=True) as f:
            f.write(DOCX_PARTS[2][1])
    return buf.getvalue()


def scan_seeds():
    seeds = {
        "infozip-docx.zip": infozip(DOCX_PARTS),
        "infozip-stored-comment.zip": infozip(DOCX_PARTS[:2], "-0", "-z"),
        "python-docx.zip": python_docx(),
        "python-stored-utf8.zip": python_zip([("文档/内容.xml", b"<x/>"), ("a b/c.xml", b"<c/>")], zipfile.ZIP_STORED),
        "python-zip64-local.zip": python_zip64(),
        "infozip-fz.zip": infozip(DOCX_PARTS[:2], "-fz"),
        "python-streamed-descriptors.zip": python_streamed(),
        "empty-archive.zip": build([]),
    }
    seeds.update(hostile())
    return seeds


def tool(command, data):
    """What one of Debian's compressors writes for data."""
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout


def compressed(name, method, content, data, **more):
    """An archive of one entry: data is content compressed by method."""
    return build([{"name": name, "method": method, "content": content, "data": data, "size": len(content), **more}])


def method_seeds():
    """An entry of each method verification decodes, and streams that ask
    it for too much."""
    content = DOCX_PARTS[2][1] * 4
    lzma = bytearray(python_zip([("word/document.xml", content)], zipfile.ZIP_LZMA))
    # Without flag bit 1 the stream is taken to end at the recorded size.
    lzma[6] &= ~0x02
    central = lzma.find(b"PK\x01\x02")
    lzma[central + 8] &= ~0x02
    zeros = bytes(1 << 20)
    # A raw last block of 8 bytes behind a frame header asking for 2^31.
    window = b"\x28\xB5\x2F\xFD\x00" + bytes([(31 - 10) << 3]) + struct.pack("<I", 8 << 3 | 1)[:3] + b"12345678"
    return {
        "python-bzip2.zip": python_zip([("word/document.xml", content)], zipfile.ZIP_BZIP2),
        "python-lzma.zip": python_zip([("word/document.xml", content)], zipfile.ZIP_LZMA),
        "lzma-no-marker-flag.zip": bytes(lzma),
        "zstd.zip": compressed(b"word/document.xml", 93, content, tool(["zstd", "-q", "-c", "-19"], content)),
        "zstd-old-id.zip": compressed(b"word/document.xml", 20, content, tool(["zstd", "-q", "-c", "-3"], content)),
        "xz.zip": compressed(b"word/document.xml", 95, content, tool(["xz", "-c", "-T1", "-6"], content)),
        "lzma-asks-4gib.zip": compressed(b"big.bin", 14, b"", b"\x09\x14\x05\x00\x5D\xFF\xFF\xFF\xFF" + bytes(16),
                                         size=0xFFFFFFF0, flags=2),
        "zstd-asks-2gib.zip": compressed(b"big.bin", 93, b"12345678", window),
        "zstd-zeros-recorded-short.zip": compressed(b"zeros.bin", 93, zeros[:100], tool(["zstd", "-q", "-c"], zeros)),
        "bzip2-zeros-recorded-short.zip": compressed(b"zeros.bin", 12, zeros[:100], tool(["bzip2", "-c"], zeros)),
    }


def check_seeds():
    seeds = scan_seeds()
    good = build([{"name": b"word/document.xml", "data": b"<w:document/>"},
                  {"name": b"docProps/app.xml", "data": b"<Properties/>"}])
    end_at = good.rfind(b"PK\x05\x06")
    central_at = struct.unpack_from("<I", good, end_at + 16)[0]
    flipped = bytearray(python_docx())
    flipped[30 + len(DOCX_PARTS[0][0]) + 5] ^= 0x40
    descriptor = bytearray(python_streamed())
    at = descriptor.find(b"PK\x07\x08")
    descriptor[at + 4] ^= 0xFF
    seeds.update({
        "stub-in-front.zip": b"MZ" + bytes(200) + good,
        "count-below-directory.zip": good[:end_at + 8] + struct.pack("<HH", 1, 1) + good[end_at + 12:],
        "central-signature-broken.zip": good[:central_at + 3] + b"\x03" + good[central_at + 4:],
        "deflated-byte-flipped.zip": bytes(flipped),
        "descriptor-disagrees.zip": bytes(descriptor),
        "strict-readers-refuse.zip": strict_refused(),
        "hole-in-data.zip": hole_in_data(),
        "encrypted-and-unknown-method.zip": build([{"name": b"secret.bin", "data": bytes(range(40)), "flags": 1},
                                                   {"name": b"packed.ppmd", "data": b"\x07\x00PPMd", "method": 98},
                                                   {"name": b"docProps/app.xml", "data": b"<Properties/>"}]),
        "package-damaged.zip": package_damaged(),
        "odf-manifest.zip": odf_manifest(),
    })
    seeds.update(rule_seeds())
    seeds.update(method_seeds())
    return seeds


def strict_refused():
    """What strict readers refuse and a mended copy must not keep: a comment
    that quotes an end record's signature, a version needed of 25.4, the
    UTF-8 flag over a name that is not UTF-8."""
    data = bytearray(build([{"name": b"a.txt", "data": b"alpha " * 8},
                            {"name": b"caf\xe9.txt", "data": b"beta", "flags": 0x800}],
                           comment=b"quotes PK\x05\x06 and PK\x06\x07"))
    struct.pack_into("<H", data, 4, 254)
    struct.pack_into("<H", data, data.index(b"PK\x01\x02") + 6, 254)
    return bytes(data)


def hole_in_data():
    """Bytes taken out of the first entry's data: the later local headers
    sit before where the directory says."""
    data = build([{"name": b"word/document.xml", "data": b"<w:document>" + b"w" * 200 + b"</w:document>"},
                  {"name": b"word/styles.xml", "data": b"<w:styles/>"},
                  {"name": b"docProps/app.xml", "data": b"<Properties/>"}])
    return data[:60] + data[90:]


REL_NS = b'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
OFFICE_DOCUMENT = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"


def package_damaged():
    """An Office package with something for each package check to find: a
    part with a DTD and entities, one cut off, a relationship to nowhere, an
    Id twice, an Override for a missing part, a part with no type."""
    return build([
        {"name": b"[Content_Types].xml", "data":
            b'<?xml version="1.0"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            b'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            b'<Default Extension="xml" ContentType="application/xml"/>'
            b'<Override PartName="/word/document.xml" ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/>'
            b'<Override PartName="/word/gone.xml" ContentType="application/xml"/></Types>'},
        {"name": b"_rels/.rels", "data":
            b'<?xml version="1.0"?>\n<Relationships ' + REL_NS + b'><Relationship Id="rId1" Type="' + OFFICE_DOCUMENT +
            b'" Target="word/document.xml"/></Relationships>'},
        {"name": b"word/document.xml", "data":
            b'<?xml version="1.0"?>\n<!DOCTYPE d [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;">]>\n<w:document>&b;</w:document>'},
        {"name": b"word/_rels/document.xml.rels", "data":
            b'<?xml version="1.0"?>\n<Relationships ' + REL_NS + b'>\n<Relationship Id="rId1" Type="t" Target="media/a.png"/>\n'
            b'<Relationship Id="rId1" Type="t" Target="../styles.xml"/>\n'
            b'<Relationship Id="rId2" Type="t" Target="http://x/" TargetMode="External"/></Relationships>'},
        {"name": b"word/styles.xml", "data": b'<?xml version="1.0"?>\n<w:styles xmlns:w="urn:w"><w:style'},
        {"name": b"word/media/a.bin", "data": b"\x89PNG"},
    ])


CT = b"application/vnd.openxmlformats-officedocument."


def office(main_name, parts):
    """An Office package: content types naming every part, the main
    relationship, then the parts as given (name, content type, data)."""
    types = (b'<?xml version="1.0"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             b'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
             b"".join(b'<Override PartName="/' + n + b'" ContentType="' + t + b'"/>' for n, t, _ in parts if t) +
             b"</Types>")
    rels = (b'<?xml version="1.0"?>\n<Relationships ' + REL_NS + b'><Relationship Id="rId1" Type="' +
            OFFICE_DOCUMENT + b'" Target="' + main_name + b'"/></Relationships>')
    return build([{"name": b"[Content_Types].xml", "data": types}, {"name": b"_rels/.rels", "data": rels}] +
                 [{"name": n, "data": d} for n, _, d in parts])


R_NS = b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'


def rule_seeds():
    """Small documents that break the applications' rules, so that the
    fuzzer starts from every rule's path: a table cell without its last
    paragraph, drawing ids twice, properties after a run, a picture of no
    relationship; sheet names too long and alike, overlapping merges, NaN,
    rows backwards, a style and a shared string past their tables, a table's
    columns alike; slide and shape ids twice, a colour by name, a slide left
    out of the list."""
    w = b'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    wp = b'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"'
    a = b'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'
    document = (b'<?xml version="1.0"?>\n<w:document ' + w + b" " + wp + b" " + a + b" " + R_NS + b"><w:body>"
                b"<w:tbl><w:tblGrid/><w:tblPr/><w:tr><w:tc><w:tcPr/><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
                b"</w:tc></w:tr></w:tbl><w:p><w:r><w:t>x</w:t></w:r><w:pPr/><w:r><w:t>y</w:t><w:rPr/></w:r></w:p>"
                b'<w:p><w:r><w:drawing><wp:inline><wp:docPr id="1" name="a"/><a:blip r:embed="rId9"/></wp:inline>'
                b'</w:drawing></w:r><w:r><w:drawing><wp:inline><wp:docPr id="1" name="b"/></wp:inline></w:drawing>'
                b"</w:r></w:p><w:sectPr/><w:p/></w:body></w:document>")
    docx = office(b"word/document.xml", [(b"word/document.xml", CT + b"wordprocessingml.document.main+xml", document)])
    x = b'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    workbook = (b'<?xml version="1.0"?>\n<workbook ' + x + b" " + R_NS + b'><sheets>'
                b'<sheet name="' + b"S" * 32 + b'" sheetId="1" r:id="rId1"/><sheet name="s[1]" sheetId="1" r:id="rId2"/>'
                b'<sheet name="SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS" sheetId="3" r:id="rId3"/></sheets>'
                b'<definedNames><definedName name="d" localSheetId="7">A1</definedName></definedNames></workbook>')
    wrels = (b'<?xml version="1.0"?>\n<Relationships ' + REL_NS + b'><Relationship Id="rId1" Type="' +
             b'http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/'
             b'sheet1.xml"/></Relationships>')
    sheet = (b'<?xml version="1.0"?>\n<worksheet ' + x + b'><mergeCells><mergeCell ref="A1:B2"/>'
             b'<mergeCell ref="B2:C3"/></mergeCells><sheetData><row r="2"><c r="B2"><v>NaN</v></c><c r="A2" s="9">'
             b'<v>1</v></c><c r="C2" t="s"><v>5</v></c><c r="D2" t="inlineStr"><is><t>t</t></is></c></row>'
             b'<row r="1"><c r="XFE1"><v>1</v></c></row></sheetData><dataValidations><dataValidation type="list">'
             b'<formula1>"' + b"a," * 130 + b'"</formula1></dataValidation></dataValidations></worksheet>')
    styles = b'<?xml version="1.0"?>\n<styleSheet ' + x + b'><cellXfs count="1"><xf/></cellXfs></styleSheet>'
    strings = b'<?xml version="1.0"?>\n<sst ' + x + b'><si><t>a</t></si><si><r><t>b</t></r><rPh><t>c</t></rPh></si></sst>'
    table = (b'<?xml version="1.0"?>\n<table ' + x + b' ref="A1:B2"><tableColumns><tableColumn id="1" name="N"/>'
             b'<tableColumn id="2" name="n"/></tableColumns></table>')
    xlsx = office(b"xl/workbook.xml", [
        (b"xl/workbook.xml", CT + b"spreadsheetml.sheet.main+xml", workbook),
        (b"xl/_rels/workbook.xml.rels", None, wrels),
        (b"xl/worksheets/sheet1.xml", CT + b"spreadsheetml.worksheet+xml", sheet),
        (b"xl/styles.xml", CT + b"spreadsheetml.styles+xml", styles),
        (b"xl/sharedStrings.xml", CT + b"spreadsheetml.sharedStrings+xml", strings),
        (b"xl/tables/table1.xml", CT + b"spreadsheetml.table+xml", table)])
    p = b'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"'
    mc = b'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
    presentation = (b'<?xml version="1.0"?>\n<p:presentation ' + p + b" " + R_NS + b'><p:sldIdLst>'
                    b'<p:sldId id="256" r:id="rId2"/><p:sldId id="256" r:id="rId2"/></p:sldIdLst></p:presentation>')
    prels = (b'<?xml version="1.0"?>\n<Relationships ' + REL_NS + b">" + b"".join(
        b'<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" '
        b'Target="slides/slide%d.xml"/>' % (i + 1, i) for i in (1, 2)) + b"</Relationships>")
    slide = (b'<?xml version="1.0"?>\n<p:sld ' + p + b" " + a + b" " + mc + b'><p:cSld><p:spTree>'
             b'<p:cNvPr id="2" name="a"/><p:cNvPr id="2" name="b"/><a:srgbClr val="Red"/><mc:AlternateContent>'
             b'<mc:Choice><p:cNvPr id="3" name="c"/></mc:Choice><mc:Fallback><p:cNvPr id="3" name="c"/></mc:Fallback>'
             b"</mc:AlternateContent></p:spTree></p:cSld></p:sld>")
    pptx = office(b"ppt/presentation.xml", [
        (b"ppt/presentation.xml", CT + b"presentationml.presentation.main+xml", presentation),
        (b"ppt/_rels/presentation.xml.rels", None, prels),
        (b"ppt/slides/slide1.xml", CT + b"presentationml.slide+xml", slide),
        (b"ppt/slides/slide2.xml", CT + b"presentationml.slide+xml", slide)])
    return {"rules.docx": docx, "rules.xlsx": xlsx, "rules.pptx": pptx}


def odf_manifest():
    """An OpenDocument package whose manifest lists a missing file, leaves
    one out, and gives another type than mimetype."""
    m = b"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"
    return build([
        {"name": b"mimetype", "data": b"application/vnd.oasis.opendocument.text"},
        {"name": b"content.xml", "data": b'<?xml version="1.0"?>\n<office:document-content xmlns:office="urn:o"/>'},
        {"name": b"Pictures/x.png", "data": b"\x89PNG"},
        {"name": b"META-INF/manifest.xml", "data":
            b'<?xml version="1.0"?>\n<manifest:manifest xmlns:manifest="' + m + b'">\n'
            b'<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>\n'
            b'<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>\n'
            b'<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>\n'
            b'</manifest:manifest>'},
    ])


def extract_seeds():
    aimed = build([
        {"name": b"word/document.xml", "data": b"<w:document/>"},
        {"name": b"word/../../outside/x", "data": b"x"},
        {"name": b"word\x00", "data": b"w"},
        {"name": b"..\x00x", "data": b"d"},
        {"name": b"/abs/name.xml", "data": b"a"},
        {"name": b"a\\b\\c.xml", "data": b"c"},
        {"name": b"docProps/", "data": b""},
    ])
    docx = python_docx()
    return {
        "plain-docx": b"\x00" + docx,
        "base-is-link": b"\x01" + docx,
        "word-is-link": b"\x02" + infozip(DOCX_PARTS),
        "aimed-plain": b"\x00" + aimed,
        "aimed-base-link": b"\x01" + aimed,
        "aimed-word-link": b"\x02" + aimed,
    }


def plan_fields(type_, start, end, name, source, dest):
    out = bytearray()
    for field in (type_, start, end, name, source):
        assert len(field) < 256
        out.append(len(field))
        out += field
    return bytes(out + dest)


def plan_seeds():
    local, central = b"504B0304", b"504B0102"
    return {
        "local-plain": plan_fields(local, b"0", b"99", b"word/document.xml", b"/in/a.docx", b"/out"),
        "central-plain": plan_fields(central, b"1200", b"1299", b"[Content_Types].xml", b"C:\\in\\b.xlsx", b"D:\\out"),
        "refused-parent": plan_fields(local, b"0", b"9", b"a/../../x", b"/in/a.zip", b"/out"),
        "refused-backslash": plan_fields(local, b"0", b"9", b"a\\..\\x", b"/in/a.zip", b"/out"),
        "refused-base": plan_fields(local, b"0", b"9", b"x.xml", b"/in\\..", b"/out"),
        "zero-cut-parent": plan_fields(local, b"0", b"9", b"w/..\x00x", b"/in/a.zip", b"/out"),
        "zero-in-base": plan_fields(central, b"5", b"4", b"x", b"/in/..\x00z", b"/o\x00ut"),
        "numbers-edge": plan_fields(local, b"18446744073709551615", b"18446744073709551614", b"n", b"/a/b", b"/c"),
        "numbers-bad": plan_fields(local, b"12a", b"-1", b"n", b"/a/b", b"/c"),
        "no-base": plan_fields(local, b"0", b"0", b"/abs//x/./y", b"plain.zip", b""),
    }


W = b"http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def word_document(text, attrs=b'w:rsidR="00A1B2C3" w:rsidP="00D4E5F6"', prefix=b"w"):
    p = prefix
    return (b'<?xml version="1.0"?><' + p + b':document xmlns:' + p + b'="' + W + b'"><' + p + b':body><'
            + p + b':p ' + attrs.replace(b"w:", p + b":") + b'><' + p + b':r><' + p + b':t>' + text
            + b'</' + p + b':t></' + p + b':r></' + p + b':p></' + p + b':body></' + p + b':document>')


def docx_parts(document=None, rels_id=b"rId1"):
    parts = [(n, d) for n, d in DOCX_PARTS]
    parts[1] = (parts[1][0], parts[1][1].replace(b'Id="rId1"', b'Id="' + rels_id + b'"'))
    parts[2] = (parts[2][0], document if document is not None else word_document(b"Hello"))
    return parts


def pair(a, b):
    assert len(a) < 65536
    return struct.pack("<H", len(a)) + a + b


def compare_seeds():
    base = python_zip(docx_parts(), zipfile.ZIP_DEFLATED)
    parts = docx_parts()
    return {
        "same": pair(base, base),
        "other-producer": pair(base, infozip(docx_parts())),
        "stored-against-deflated": pair(base, python_zip(parts, zipfile.ZIP_STORED)),
        "order-swapped": pair(base, python_zip(parts[::-1], zipfile.ZIP_DEFLATED)),
        "word-changed": pair(base, python_zip(docx_parts(word_document(b"Hallo")), zipfile.ZIP_DEFLATED)),
        "attributes-reordered-prefix-renamed": pair(base, python_zip(docx_parts(word_document(
            b"Hello", b'w:rsidP="00D4E5F6" w:rsidR="00A1B2C3"', b"x")), zipfile.ZIP_DEFLATED)),
        "rsid-changed": pair(base, python_zip(docx_parts(word_document(
            b"Hello", b'w:rsidR="00FFFFFF" w:rsidP="00D4E5F6"')), zipfile.ZIP_DEFLATED)),
        "relationship-new-id": pair(base, python_zip(docx_parts(rels_id=b"rId7"), zipfile.ZIP_DEFLATED)),
        "part-missing": pair(base, python_zip(parts[:3], zipfile.ZIP_DEFLATED)),
        "case-renamed": pair(base, python_zip([(n.upper(), d) for n, d in parts], zipfile.ZIP_DEFLATED)),
        "not-well-formed": pair(base, python_zip(docx_parts(b"<w:document><w:body>"), zipfile.ZIP_DEFLATED)),
        "stub-in-front": pair(base, b"MZ" + bytes(100) + base),
        "cut-off-end": pair(base, base[:-10]),
        "descriptors": pair(python_streamed(), python_docx()),
    }


def write(target, seeds):
    folder = CORPUS / target
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for name, data in sorted(seeds.items()):
        assert len(data) < LIMIT, f"{target}/{name} is {len(data)} bytes"
        (folder / name).write_bytes(data)
    print(f"{folder.relative_to(HERE.parent)}: {len(seeds)} seeds")


def main():
    write("fuzz_scan", scan_seeds())
    write("fuzz_check", check_seeds())
    write("fuzz_extract", extract_seeds())
    write("fuzz_plan", plan_seeds())
    write("fuzz_compare", compare_seeds())


if __name__ == "__main__":
    main()
