#!/usr/bin/env python3
"""The Excel export read back cell by cell with openpyxl.

Usage: test_workbook.py ZINDREL-CLI WORKBOOK-FIXTURE [unittest options]

Run it with Debian's python3, which has python3-openpyxl. The command line's
workbooks are checked against what Python's zipfile reads from the same
archives (the helpers of tests/cli/test_cli.py); the fixture's workbook,
which holds what only the window makes (typed-over captions, check marks),
against what the fixture is known to have written.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import test_cli  # noqa: E402  (its helpers read archives with zipfile)

CLI = None
FIXTURE = None

HEADER = test_cli.CAPTIONS + ["选中", "源文件"]
HEX_CELLS = {0, 7, 8, 9}
NAME_CELL = 19
BLANK_CELLS = {20, 21}
MISMATCH_RGB = "FF8B0000"


def as_stored(k, text):
    """A list cell as the workbook must hold it: numbers as numbers, the
    bytes in hexadecimal and the name as text, nothing for an empty cell."""
    if text == "":
        return None
    if k in HEX_CELLS or k == NAME_CELL:
        return text
    return int(text)


def rows_of(sheet):
    return [list(r) for r in sheet.iter_rows(values_only=True)]


class Workbooks(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zindrel-xlsx-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def only_these_files(self, *names):
        """Nothing half-written left beside the workbooks."""
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))

    def test_fixture_lines_as_the_window_shows_them(self):
        out, empty = self.path("list.xlsx"), self.path("empty.xlsx")
        subprocess.run([FIXTURE, out, empty], check=True, timeout=60)
        self.only_these_files("list.xlsx", "empty.xlsx")
        book = openpyxl.load_workbook(out)
        self.assertEqual(book.sheetnames, ["分析结果", "分析摘要"])
        lines = book["分析结果"]
        self.assertEqual(lines.freeze_panes, "A2")
        rows = rows_of(lines)
        self.assertEqual(rows[0], HEADER)
        self.assertTrue(all(c.font.b for c in lines[1]))
        self.assertEqual(len(rows), 5)
        # Two local headers (60 and 44 bytes long), then two central ones.
        source = "/data/报告-\\xff.docx"
        central1, local1, central2, local2 = rows[1:]
        self.assertEqual(central1, [1, "504B0102", 104, 166, 20, 20, 0, 0, "3C6B", "0000", "11111111",
                                    13, 13, 17, 0, 0, 0, 0, 0, 0, "word/document.xml", None, None,
                                    True, source])
        self.assertEqual(local1, [None, "504B0304", 0, 59, None, 20, 0, 0, "3C6B", "0000", "22222222",
                                  13, 13, 17, 0, None, None, None, None, None, "word/document.xml",
                                  None, None, False, source])
        # Beyond 2^53 a typed-over caption stays text; 2^53 itself is a number.
        self.assertEqual(central2[0], "9007199254740993")
        self.assertEqual(local2[0], 9007199254740992)
        self.assertIsInstance(local2[0], int)
        # GBK, shown up to its zero byte, as the list shows it.
        self.assertEqual(central2[20], "中文.xml")
        self.assertEqual(local2[20], "中文.xml")
        self.assertEqual((central2[23], local2[23]), (True, False))
        # The one marked cell: the first local line's CRC-32.
        for r, row in enumerate(lines.iter_rows(min_row=2), start=2):
            for cell in row:
                marked = (r, cell.column) == (3, 11)
                self.assertEqual(bool(cell.font.b), marked, cell.coordinate)
                if marked:
                    self.assertEqual(cell.font.color.rgb, MISMATCH_RGB)
        memo = rows_of(book["分析摘要"])
        self.assertEqual(memo, [["开始分析:/data/report.docx"], ["PK结束标示位于偏移:1234Byte"]])

        nothing = openpyxl.load_workbook(empty)
        self.assertEqual(rows_of(nothing["分析结果"]), [HEADER])
        self.assertEqual(nothing["分析摘要"].max_row, 1)
        self.assertIsNone(nothing["分析摘要"]["A1"].value)

    def test_command_line_workbook_matches_zipfile(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("word/document.xml", b"<w:document/>" * 20, compress_type=zipfile.ZIP_DEFLATED)
            z.writestr("plain.txt", b"plain")
            z.writestr("abcd.txt", b"g")
        with open(archive, "rb") as f:
            data = bytearray(f.read())
        # A GBK name with flag bit 11 clear, as Chinese tools write it:
        # zipfile would set the bit, so the name goes in afterwards, in both
        # headers, in place of an ASCII one of the same length.
        gbk = "中文".encode("gbk") + b".txt"
        at = data.find(b"abcd.txt")
        while at != -1:
            data[at:at + len(gbk)] = gbk
            at = data.find(b"abcd.txt", at)
        with zipfile.ZipFile(archive) as z:
            infos = z.infolist()
        crc = infos[1].header_offset + 14
        data[crc] ^= 0xFF  # plain.txt's local CRC-32: a marked cell
        with open(archive, "wb") as f:
            f.write(data)
        memo, expected = test_cli.expected_from_zipfile(archive)
        expected[3]["cells"][9] = data[crc:crc + 4].hex().upper()
        out = self.path("a.xlsx")
        r = subprocess.run([CLI, "scan", "--format", "xlsx", "-o", out, archive], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"")

        book = openpyxl.load_workbook(out)
        rows = rows_of(book["分析结果"])
        self.assertEqual(rows[0], HEADER)
        self.assertEqual(len(rows), 1 + len(expected))
        for got, want in zip(rows[1:], expected):
            stored = [int(want["sn"]) if want["sn"] else None]
            stored += [as_stored(k, c) for k, c in enumerate(want["cells"])]
            stored += [False, archive]
            self.assertEqual(got, stored)
        self.assertEqual(rows[6][20], "中文.txt")
        marked = [c.coordinate for row in book["分析结果"].iter_rows(min_row=2) for c in row if c.font.b]
        self.assertEqual(marked, ["K5"])
        self.assertEqual(book["分析结果"]["K5"].font.color.rgb, MISMATCH_RGB)
        self.assertEqual([r[0] for r in rows_of(book["分析摘要"])],
                         [test_cli.SEPARATOR, "开始分析:" + archive] + memo)

    def test_empty_archive_gives_the_header_alone(self):
        archive = self.path("none.zip")
        zipfile.ZipFile(archive, "w").close()
        out = self.path("none.xlsx")
        r = subprocess.run([CLI, "scan", "--format", "xlsx", "-o", out, archive], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(rows_of(openpyxl.load_workbook(out)["分析结果"]), [HEADER])

    def test_unwritable_target_leaves_nothing_behind(self):
        archive = self.path("a.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("x.txt", b"x")
        os.mkdir(self.path("taken.xlsx"))  # a folder where the workbook should go
        with open(self.path("plain"), "wb") as f:
            f.write(b"a file, not a folder")
        cases = [
            (self.path("taken.xlsx"), "a folder of that name"),
            (os.path.join(self.path("plain"), "x.xlsx"), "its folder is a file"),
            (os.path.join(self.path("missing"), "x.xlsx"), "its folder does not exist"),
        ]
        for target, what in cases:
            with self.subTest(what):
                r = subprocess.run([CLI, "scan", "--format", "xlsx", "-o", target, archive],
                                   capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"cannot write the workbook", r.stderr)
        self.only_these_files("a.zip", "taken.xlsx", "plain")
        self.assertEqual(os.listdir(self.path("taken.xlsx")), [])

    def test_usage(self):
        archive = self.path("a.zip")
        zipfile.ZipFile(archive, "w").close()
        for args in (["--format", "xlsx", archive], ["-o", self.path("x.xlsx"), archive],
                     ["--format", "json", "-o", self.path("x.xlsx"), archive]):
            with self.subTest(args):
                r = subprocess.run([CLI, "scan", *args], capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 2)
        self.only_these_files("a.zip")


if __name__ == "__main__":
    CLI, FIXTURE = sys.argv[1], sys.argv[2]
    test_cli.CLI = CLI
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
