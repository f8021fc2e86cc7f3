#!/usr/bin/env python3
"""Tests of `zindrel-cli check`'s package findings, on documents written at
test time by python3-docx, python3-openpyxl and python3-odf and damaged one
way each with Python's zipfile.

Usage: test_package.py PATH-TO-ZINDREL-CLI [unittest options]

Each damaged document must give its one finding, naming the part and the
part's line in the list; where the finding is about a place in the XML, that
place is worked out from the damaged text itself. Sound documents from each
producer give no package finding at all.
"""

import os
import re
import struct
import time
import zipfile
import zlib

import docx
import openpyxl
from odf.opendocument import OpenDocumentText
from odf.text import P

import cli_support
from cli_support import json_lines, only, rewrite

PACKAGE_CODES = {
    "package-xml-malformed", "package-xml-dtd", "package-part-not-read",
    "ooxml-rels-target-missing", "ooxml-rels-duplicate-id", "ooxml-rels-self-target",
    "ooxml-main-relationship", "ooxml-content-type-missing", "ooxml-override-part-missing",
    "ooxml-main-type-mismatch", "odf-manifest-unlisted", "odf-manifest-file-missing",
    "odf-mimetype-mismatch",
}

# What the public reports show Office opening: see docs/findings.md.
LESS_THAN_ERROR = {
    "package-xml-dtd": "warning", "ooxml-override-part-missing": "note",
    "ooxml-rels-self-target": "note", "odf-manifest-file-missing": "warning",
}

REL_IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"


def tiny_png():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"\x00\x00")) + chunk(b"IEND", b""))


def list_line(path, name):
    """The part's local line in the list: each entry lists its central line,
    then its local line, in the directory's order, from 1."""
    with zipfile.ZipFile(path) as z:
        names = [i.filename for i in z.infolist()]
    return 2 * names.index(name) + 2


def place(text, needle):
    """1-based line of needle's first occurrence in text."""
    at = text.index(needle)
    return text.count(b"\n", 0, at) + 1


def column(text, needle):
    """1-based column of needle's first occurrence in text."""
    at = text.index(needle)
    return at - (text.rfind(b"\n", 0, at) + 1) + 1


BILLION_LAUGHS = (b'<?xml version="1.0"?>\n<!DOCTYPE lolz [\n <!ENTITY lol "lol">\n' +
                  b"".join(b' <!ENTITY lol%d "%s">\n' % (i, (b"&lol%s;" % (b"" if i == 1 else str(i - 1).encode())) * 10)
                           for i in range(1, 10)) +
                  b']>\n<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                  b'<w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>')
# One large entity referenced many times: quadratic growth, no nesting.
QUADRATIC = (b'<?xml version="1.0"?>\n<!DOCTYPE d [<!ENTITY a "' + b"a" * 50000 + b'">]>\n'
             b'<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>' +
             b"&a;" * 50000 + b"</w:t></w:r></w:p></w:body></w:document>")


class PackageFindings(cli_support.Fixtures):
    PREFIX = "zindrel-package-"

    def setUp(self):
        super().setUp()
        d = docx.Document()
        d.add_paragraph("alpha & beta")
        d.save(self.path("sound.docx"))
        png = self.write("dot.png", tiny_png())
        d = docx.Document()
        d.add_paragraph("a picture")
        d.add_picture(png)
        d.save(self.path("picture.docx"))
        wb = openpyxl.Workbook()
        wb.active["A1"] = "x"
        wb.create_sheet("second")["B2"] = 2
        wb.save(self.path("sound.xlsx"))
        o = OpenDocumentText()
        o.text.addElement(P(text="hello"))
        o.save(self.path("sound.odt"))

    def check(self, path):
        code, files, err = json_lines("check", "--format", "json", path, timeout=60)
        self.assertEqual(len(files), 1, err)
        return code, [f for f in files[0]["findings"] if f["code"] in PACKAGE_CODES]

    def test_sound_documents_have_no_package_finding(self):
        # The office suite lists its own settings with no media type, and
        # writes the accelerator settings as an empty file.
        rewrite(self.path("sound.odt"), self.path("suite-settings.odt"),
                edit=only("META-INF/manifest.xml", b"</manifest:manifest>",
                          b'<manifest:file-entry manifest:full-path="Configurations2/accelerator/current.xml" '
                          b'manifest:media-type=""/></manifest:manifest>'),
                add=(("Configurations2/accelerator/current.xml", b""),))
        for name in ("sound.docx", "picture.docx", "sound.xlsx", "sound.odt", "suite-settings.odt"):
            with self.subTest(name):
                code, found = self.check(self.path(name))
                self.assertEqual(found, [])
                self.assertEqual(code, 0)

    def test_each_damage_gives_its_finding(self):
        doc = "word/document.xml"
        doc_rels = "word/_rels/document.xml.rels"
        with zipfile.ZipFile(self.path("sound.docx")) as z:
            document = z.read(doc)
            types = z.read("[Content_Types].xml")
        with zipfile.ZipFile(self.path("picture.docx")) as z:
            media = [n for n in z.namelist() if n.startswith("word/media/")]
            picture_rels = z.read(doc_rels)
        self.assertEqual(len(media), 1)
        image = media[0]
        image_ext = image.rsplit(".", 1)[1].encode()
        first_rel = picture_rels.index(b'Id="') + 4
        first_id = picture_rels[first_rel:picture_rels.index(b'"', first_rel)]
        image_id = re.search(rb'Id="([^"]+)"[^>]*Target="media/', picture_rels).group(1)
        self.assertNotEqual(image_id, first_id)
        after_decl = document.index(b"?>") + 2
        cut = document.index(b"<w:t>") + 3  # inside the tag's name

        cases = [
            # (name, source, damage, expected code, part, values to match)
            ("truncated XML", "sound.docx", dict(edit=lambda n, d: d[:cut] if n == doc else d),
             "package-xml-malformed", doc, {"xml_line": place(document, b"<w:t>")}),
            ("unescaped ampersand", "sound.docx", dict(edit=only(doc, b"alpha &amp; beta", b"alpha & beta")),
             "package-xml-malformed", doc, {"xml_line": place(document, b"alpha &amp;"),
                                            "near_column": column(document, b"alpha &amp;") + len(b"alpha ")}),
            ("a DTD", "sound.docx",
             dict(edit=only(doc, document[:after_decl], document[:after_decl] + b"\n<!DOCTYPE w:document>")),
             "package-xml-dtd", doc, {"xml_line": 2}),
            ("an entity bomb", "sound.docx", dict(edit=lambda n, d: QUADRATIC if n == doc else d),
             "package-xml-dtd", doc, {"xml_line": 2}),
            ("billion laughs", "sound.docx", dict(edit=lambda n, d: BILLION_LAUGHS if n == doc else d),
             "package-xml-dtd", doc, {"xml_line": 2}),
            ("a dangling image relationship", "picture.docx", dict(drop=(image,)),
             "ooxml-rels-target-missing", doc_rels, {"resolved": image}),
            ("a duplicate Id", "picture.docx",
             dict(edit=only(doc_rels, b'Id="' + image_id + b'"', b'Id="' + first_id + b'"')),
             "ooxml-rels-duplicate-id", doc_rels, {"id": first_id.decode()}),
            ("a missing Default", "picture.docx",
             dict(edit=only("[Content_Types].xml", b'Extension="' + image_ext + b'"', b'Extension="nothing"')),
             "ooxml-content-type-missing", image, {}),
            ("an Override for a missing part", "sound.xlsx",
             dict(edit=only("[Content_Types].xml", b"</Types>",
                            b'<Override PartName="/xl/worksheets/sheet9.xml" ContentType="application/'
                            b'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')),
             "ooxml-override-part-missing", "[Content_Types].xml", {"target": "/xl/worksheets/sheet9.xml"}),
            ("a macro-enabled main part in a .docx", "sound.docx",
             dict(edit=only("[Content_Types].xml",
                            b"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                            b"application/vnd.ms-word.document.macroEnabled.main+xml")),
             "ooxml-main-type-mismatch", doc, {"fits": ".docm", "extension": ".docx"}),
            ("an ODF file unlisted in the manifest", "sound.odt", dict(add=(("Pictures/dot.png", tiny_png()),)),
             "odf-manifest-unlisted", "Pictures/dot.png", {}),
            ("a listed ODF file missing", "sound.odt", dict(drop=("styles.xml",)),
             "odf-manifest-file-missing", "META-INF/manifest.xml", {"path": "styles.xml"}),
            ("the manifest's type against mimetype", "sound.odt",
             dict(edit=only("META-INF/manifest.xml", b'media-type="application/vnd.oasis.opendocument.text"',
                            b'media-type="application/vnd.oasis.opendocument.spreadsheet"')),
             "odf-mimetype-mismatch", "META-INF/manifest.xml", {"mimetype": "application/vnd.oasis.opendocument.text"}),
        ]
        self.assertIn(b"alpha &amp; beta", document)
        self.assertTrue(types)
        for label, source, damage, want, part, values in cases:
            with self.subTest(label):
                ext = os.path.splitext(source)[1]
                path = rewrite(self.path(source), self.path(label.replace(" ", "-") + ext), **damage)
                started = time.monotonic()
                code, found = self.check(path)
                self.assertLess(time.monotonic() - started, 30, "parsing must stop early")
                self.assertEqual([f["code"] for f in found], [want], found)
                f = found[0]
                severity = LESS_THAN_ERROR.get(want, "error")
                self.assertEqual(f["severity"], severity)
                self.assertEqual(code, 1 if severity == "error" else 0)
                self.assertEqual(f["values"]["part"], part)
                self.assertEqual(f["line"], list_line(path, part))
                for key, value in values.items():
                    if key == "near_column":
                        # The parser names the character where it gave up: the '&' or the one after it.
                        self.assertIn(f["values"]["xml_column"], (value, value + 1))
                    else:
                        self.assertEqual(f["values"].get(key), value, key)
                if want.startswith("package-xml"):
                    self.assertGreaterEqual(f["values"]["xml_column"], 1)
                if want == "package-xml-malformed":
                    self.assertTrue(f["values"]["reason"])

    def test_inspect_gives_the_entrys_package_findings(self):
        path = rewrite(self.path("sound.docx"), self.path("amp.docx"),
                       edit=only("word/document.xml", b"alpha &amp; beta", b"alpha & beta"))
        local = list_line(path, "word/document.xml")
        _, files, _ = json_lines("check", "--format", "json", path)
        expected = [f for f in files[0]["findings"] if f["code"] in PACKAGE_CODES]
        self.assertEqual(len(expected), 1)
        for line, wanted in ((local, expected), (local - 1, expected), (local + 1, []), (local - 2, [])):
            with self.subTest(line=line):
                code, shown, err = json_lines("inspect", path, "--line", str(line), "--format", "json")
                self.assertEqual(code, 0, err)
                got = shown[0]["package_findings"]
                self.assertEqual([(f["code"], f["values"]) for f in got], [(f["code"], f["values"]) for f in wanted])
                if wanted:
                    self.assertEqual(got[0]["text"], wanted[0]["message"])
        r = cli_support.run("inspect", path, "--line", str(local))
        self.assertIn("package findings:\n  error package-xml-malformed: part 'word/document.xml'", r.stdout.decode())

    def test_malformed_xml_is_found_with_and_without_data_verification(self):
        path = rewrite(self.path("sound.xlsx"), self.path("cut.xlsx"),
                       edit=lambda n, d: d[: len(d) // 2] if n == "xl/workbook.xml" else d)
        for extra in ([], ["--verify-data"]):
            with self.subTest(extra=extra):
                _, files, _ = json_lines("check", *extra, "--format", "json", path)
                codes = [(f["code"], f["values"].get("part")) for f in files[0]["findings"]]
                self.assertIn(("package-xml-malformed", "xl/workbook.xml"), codes)
                # The data itself is sound: verification finds nothing wrong with it.
                self.assertFalse([c for c, _ in codes if c.startswith("data-")])
                _, files, _ = json_lines("check", *extra, "--no-package", "--format", "json", path)
                self.assertEqual(files[0]["findings"], [])


if __name__ == "__main__":
    cli_support.main(__doc__)
