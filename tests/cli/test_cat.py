#!/usr/bin/env python3
"""Tests of `zindrel-cli cat` on documents written at test time by
python3-docx and python3-openpyxl (Debian's packages, hence Debian's
/usr/bin/python3) and by Python's zipfile.

Usage: test_cat.py PATH-TO-ZINDREL-CLI [unittest options]

What cat writes is held against zipfile's reading of the same entry; what
--pretty writes is parsed again and held against the part as it is stored.
"""

import io
import struct
import zipfile
import zlib
import xml.etree.ElementTree as ET

import docx
import openpyxl

import cli_support
from cli_support import run

def png():
    """A PNG of one white pixel, built here."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00\xff\xff\xff"))
            + chunk(b"IEND", b""))


BILLION_LAUGHS = (
    b'<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">'
    + b"".join(b'<!ENTITY %c "%s">' % (ord("b") + i, (b"&%c;" % (ord("a") + i)) * 10) for i in range(9))
    + b"]><l>&j;</l>")


def shape(element):
    """An element as its content is: names, attributes and text, with the
    whitespace an indentation adds or removes left out."""
    return (element.tag, sorted(element.attrib.items()), (element.text or "").strip(),
            [shape(child) for child in element], (element.tail or "").strip())


class Cat(cli_support.Fixtures):
    PREFIX = "zindrel-cat-"

    def documents(self):
        """A text document with a picture in it and a workbook, as their
        producers write them."""
        d = docx.Document()
        d.add_paragraph("Grüße, 你好 & <tags> \"quoted\"")
        d.add_picture(io.BytesIO(png()))
        d.add_paragraph("second paragraph")
        text = self.path("real.docx")
        d.save(text)
        wb = openpyxl.Workbook()
        wb.active["A1"] = "名前"
        wb.active["B2"] = 42
        book = self.path("real.xlsx")
        wb.save(book)
        return [text, book]

    def test_every_part_is_what_zipfile_reads(self):
        for path in self.documents():
            with zipfile.ZipFile(path) as z:
                infos = z.infolist()
                self.assertTrue(any(i.filename.endswith(".png") for i in infos) or path.endswith(".xlsx"))
                for info in infos:
                    with self.subTest(path=path, entry=info.filename):
                        r = run("cat", path, info.filename)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertEqual(r.stdout, z.read(info))
                        self.assertEqual(r.stderr, b"")

    def test_pretty_xml_parses_again_with_the_same_content(self):
        for path in self.documents():
            with zipfile.ZipFile(path) as z:
                for info in z.infolist():
                    if not info.filename.endswith((".xml", ".rels")):
                        continue
                    with self.subTest(path=path, entry=info.filename):
                        r = run("cat", "--pretty", path, info.filename)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        pretty = r.stdout.decode("utf-8")
                        self.assertGreater(pretty.count("\n"), 1)
                        self.assertEqual(shape(ET.fromstring(r.stdout)), shape(ET.fromstring(z.read(info))))

    def test_pretty_keeps_what_is_not_indentation(self):
        # (part, what --pretty must write)
        cases = [
            (b"<a><b>x &amp; &lt;y&gt;</b><c/></a>", "<a>\n  <b>x &amp; &lt;y&gt;</b>\n  <c/>\n</a>"),
            (b"<a>one <b>two</b> three</a>", "<a>one <b>two</b> three</a>"),
            (b"<a xml:space='preserve'>  <b> </b>\n  <c/></a>", "<a xml:space=\"preserve\">  <b> </b>\n  <c/></a>"),
            (b"<a t='1 &amp; 2 &lt; &quot;3&quot;'><b> </b></a>",
             "<a t=\"1 &#38; 2 &lt; &quot;3&quot;\">\n  <b> </b>\n</a>"),
            (b"<a><![CDATA[<raw>]]><!--note--><?pi data?></a>", "<a><![CDATA[<raw>]]><!--note--><?pi data?></a>"),
            (b"<r><!--note--><?pi data?><e/></r>", "<r>\n  <!--note-->\n  <?pi data?>\n  <e/>\n</r>"),
            ("<?xml version='1.0' encoding='UTF-16'?><a>ü</a>".encode("utf-16"), "<a>ü</a>"),
        ]
        for part, want in cases:
            with self.subTest(part=part):
                path = self.path("p.zip")
                with zipfile.ZipFile(path, "w") as z:
                    z.writestr("p.xml", part)
                r = run("cat", "--pretty", path, "p.xml")
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout.decode("utf-8")
                head, _, body = out.partition("?>\n")
                self.assertTrue(head.startswith("<?xml version=\"1.0\" encoding=\"UTF-8\""), out)
                self.assertEqual(body, want + "\n")
                ET.fromstring(r.stdout)

    def test_a_crc_mismatch_gives_the_bytes_then_an_error(self):
        content = b"the quick brown fox\n" * 50
        for compress in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            with self.subTest(compress=compress):
                buf = io.BytesIO()
                with zipfile.ZipFile(buf, "w", compress) as z:
                    z.writestr("fox.txt", content)
                data = bytearray(buf.getvalue())
                # The CRC-32 both headers record, changed: the data is sound,
                # the record is not.
                crc = struct.pack("<I", zlib.crc32(content))
                wrong = struct.pack("<I", zlib.crc32(content) ^ 1)
                self.assertEqual(data.count(crc), 2)
                path = self.write("fox.zip", bytes(data).replace(crc, wrong))
                r = run("cat", path, "fox.txt")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, content)
                self.assertIn(b"CRC-32", r.stderr)

    def test_what_cannot_be_written_is_an_error(self):
        good = self.path("good.zip")
        with zipfile.ZipFile(good, "w") as z:
            z.writestr("bad.xml", b"<a><b>x & y</b></a>")
            z.writestr("cut.xml", b"<a>\n<b>text</b>\n<c")
            z.writestr("bomb.xml", BILLION_LAUGHS)
            z.writestr("data.bin", b"\x00\x01\x02")
        # (arguments, exit status, words stderr must hold, stdout)
        cases = [
            (["cat", good, "missing.xml"], 1, b"no entry is named 'missing.xml'", b""),
            (["cat", "--pretty", good, "bad.xml"], 1, b"line 1, column", None),
            (["cat", "--pretty", good, "cut.xml"], 1, b"line 3, column", None),
            (["cat", "--pretty", good, "bomb.xml"], 1, b"not well-formed XML", None),
            (["cat", "--pretty", good, "data.bin"], 0, b"", b"\x00\x01\x02"),
            (["cat", good, "bad.xml"], 0, b"", b"<a><b>x & y</b></a>"),
            (["cat", good], 2, b"needs the name of an entry", b""),
            (["cat"], 2, b"no file given", b""),
            (["cat", "--raw", good, "bad.xml"], 2, b"unknown option", b""),
            (["cat", self.path("absent.zip"), "x"], 1, b"absent.zip", b""),
        ]
        for args, status, words, stdout in cases:
            with self.subTest(args=args[1:]):
                r = run(*args, timeout=20)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(words, r.stderr)
                if stdout is not None:
                    self.assertEqual(r.stdout, stdout)

    def test_help_names_the_command(self):
        r = run("--help")
        self.assertIn(b"zindrel-cli cat FILE ENTRY [--pretty]", r.stdout)
        r = run("cat", "--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"--pretty", r.stdout)


if __name__ == "__main__":
    cli_support.main(__doc__)
