#!/usr/bin/env python3
"""Tests of `zindrel-cli inspect` against archives made by Info-ZIP zip.

Usage: test_inspect.py PATH-TO-ZINDREL-CLI [unittest options]

Every expected offset and value is read here from the archive's bytes with
struct, from zipfile, or from the file system the archive was made from;
never from the command line's own output.
"""

import datetime
import json
import os
import shutil
import stat
import struct
import subprocess
import tempfile
import unicodedata
import unittest
import zipfile

import cli_support
from cli_support import need_zip, run


MTIME = 1686832496  # 2023-06-15 12:34:56 UTC


def inspect_json(path, line):
    r = run("inspect", path, "--line", str(line), "--format", "json")
    if r.returncode != 0:
        raise AssertionError(f"exit {r.returncode}: {r.stderr.decode()}")
    return json.loads(r.stdout.decode("utf-8"))


CENTRAL_FIXED = [  # key, offset, struct format
    ("signature", 0, "<I"), ("version-made-by", 4, "<H"), ("version-needed", 6, "<H"),
    ("flags", 8, "<H"), ("method", 10, "<H"), ("mod-time", 12, "<H"), ("mod-date", 14, "<H"),
    ("crc-32", 16, "<I"), ("compressed-size", 20, "<I"), ("uncompressed-size", 24, "<I"),
    ("name-length", 28, "<H"), ("extra-length", 30, "<H"), ("comment-length", 32, "<H"),
    ("disk-number-start", 34, "<H"), ("internal-attributes", 36, "<H"),
    ("external-attributes", 38, "<I"), ("local-header-offset", 42, "<I"),
]
LOCAL_FIXED = [
    ("signature", 0, "<I"), ("version-needed", 4, "<H"), ("flags", 6, "<H"), ("method", 8, "<H"),
    ("mod-time", 10, "<H"), ("mod-date", 12, "<H"), ("crc-32", 14, "<I"),
    ("compressed-size", 18, "<I"), ("uncompressed-size", 22, "<I"), ("name-length", 26, "<H"),
    ("extra-length", 28, "<H"),
]


def blocks(extra, at):
    """(id, absolute offset of the block, data) for each block of an extra field."""
    out = []
    pos = 0
    while pos + 4 <= len(extra):
        block_id, size = struct.unpack_from("<HH", extra, pos)
        out.append((block_id, at + pos, extra[pos + 4:pos + 4 + size]))
        pos += 4 + size
    return out


def by_key(obj):
    """Fields by key; a key that repeats (block ids) maps to a list."""
    out = {}
    for f in obj["fields"]:
        out.setdefault(f["key"], []).append(f)
    return out


class InspectTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need_zip()
        cls.tmp = tempfile.mkdtemp(prefix="zindrel-inspect-")
        src = os.path.join(cls.tmp, "src")
        os.makedirs(os.path.join(src, "word"))
        cls.doc = os.path.join(src, "word", "document.xml")
        with open(cls.doc, "wb") as f:
            f.write(b"<w:document>" + b"hello " * 200 + b"</w:document>")
        os.chmod(cls.doc, 0o640)
        os.utime(cls.doc, (MTIME + 60, MTIME))
        cls.stat = os.stat(cls.doc)
        cls.zip = os.path.join(cls.tmp, "made.zip")
        subprocess.run(["zip", "-q", cls.zip, "word/document.xml"], cwd=src, check=True,
                       env=dict(os.environ, TZ="UTC"))
        # Written to a pipe, zip cannot seek back, so it puts the CRC-32 and
        # sizes after the data in a data descriptor.
        cls.streamed = os.path.join(cls.tmp, "streamed.zip")
        with open(cls.streamed, "wb") as out:
            p = subprocess.run(["zip", "-q", "-", "word/document.xml"], cwd=src, check=True,
                               stdout=subprocess.PIPE, env=dict(os.environ, TZ="UTC"))
            out.write(p.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def check_fixed(self, obj, data, start, table):
        fields = by_key(obj)
        for key, off, fmt in table:
            with self.subTest(field=key):
                f = fields[key][0]
                width = struct.calcsize(fmt)
                self.assertEqual(f["offset"], start + off)
                self.assertEqual(f["width"], width)
                self.assertEqual(f["hex"], data[start + off:start + off + width].hex().upper())
                self.assertEqual(f["value"], struct.unpack_from(fmt, data, start + off)[0])

    def check_extra(self, obj, extra, at, central):
        """The 0x5455 and 0x7875 blocks, against the file zip read."""
        fields = by_key(obj)
        found = blocks(extra, at)
        self.assertEqual([b[0] for b in found], [0x5455, 0x7875])
        self.assertEqual([f["value"] for f in fields["extra-block-id"]], [0x5455, 0x7875])
        self.assertEqual([f["offset"] for f in fields["extra-block-id"]], [b[1] for b in found])

        ts = fields["timestamp-modified"][0]
        self.assertEqual(ts["value"], int(self.stat.st_mtime))
        self.assertEqual(ts["offset"], found[0][1] + 5)
        when = datetime.datetime.fromtimestamp(self.stat.st_mtime, datetime.timezone.utc)
        self.assertIn(when.strftime("%Y-%m-%d %H:%M:%S UTC"), ts["meaning"])
        if central:
            self.assertNotIn("timestamp-accessed", fields)
        else:
            self.assertEqual(fields["timestamp-accessed"][0]["value"], struct.unpack_from("<I", found[0][2], 5)[0])

        unix = found[1][2]
        self.assertEqual(unix[0], 1)
        uid_size = unix[1]
        gid_size = unix[2 + uid_size]
        self.assertEqual(fields["unix-uid"][0]["value"], self.stat.st_uid)
        self.assertEqual(fields["unix-uid"][0]["width"], uid_size)
        self.assertEqual(fields["unix-gid"][0]["value"], self.stat.st_gid)
        self.assertEqual(fields["unix-gid"][0]["width"], gid_size)

    def test_central_line_every_field_at_its_bytes(self):
        data = self.read(self.zip)
        with zipfile.ZipFile(self.zip) as z:
            info = z.infolist()[0]
            start = z.start_dir
        obj = inspect_json(self.zip, 1)
        self.assertEqual((obj["kind"], obj["line"], obj["start"]), ("central", 1, start))
        self.check_fixed(obj, data, start, CENTRAL_FIXED)
        n, m, k = struct.unpack_from("<HHH", data, start + 28)
        self.assertEqual(obj["end"], start + 46 + n + m + k - 1)
        fields = by_key(obj)
        name = fields["name"][0]
        self.assertEqual((name["offset"], name["width"]), (start + 46, n))
        self.assertEqual(bytes.fromhex(name["hex"]), info.orig_filename.encode())
        self.assertIn('"word/document.xml"', name["meaning"])
        self.check_extra(obj, info.extra, start + 46 + n, central=True)

        # Version made by: Unix, and the mode the file had.
        self.assertEqual(info.create_system, 3)
        self.assertIn("Unix", fields["version-made-by"][0]["meaning"])
        mode = info.external_attr >> 16
        self.assertEqual(mode, self.stat.st_mode)
        self.assertIn(stat.filemode(mode), fields["external-attributes"][0]["meaning"])
        self.assertIn(format(mode, "06o"), fields["external-attributes"][0]["meaning"])

        # The fields tile the record: each starts where the one before ends.
        at = start
        for f in obj["fields"]:
            self.assertEqual(f["offset"], at, f["key"])
            at += f["width"]
        self.assertEqual(at, start + 46 + n + m + k)
        self.assertEqual(obj["findings"], [])

    def test_local_line_header_extra_and_data(self):
        data = self.read(self.zip)
        with zipfile.ZipFile(self.zip) as z:
            info = z.infolist()[0]
        start = info.header_offset
        obj = inspect_json(self.zip, 2)
        self.assertEqual((obj["kind"], obj["start"]), ("local", start))
        self.check_fixed(obj, data, start, LOCAL_FIXED)
        n, m = struct.unpack_from("<HH", data, start + 26)
        self.check_extra(obj, data[start + 30 + n:start + 30 + n + m], start + 30 + n, central=False)
        d = by_key(obj)["data"][0]
        self.assertEqual((d["offset"], d["width"], d["hex"]), (start + 30 + n + m, info.compress_size, ""))
        self.assertIn(f"bytes {start + 30 + n + m} to {start + 30 + n + m + info.compress_size - 1}", d["meaning"])
        self.assertNotIn("descriptor-crc-32", by_key(obj))
        self.assertEqual(obj["findings"], [])

    def test_streamed_archive_descriptor_agrees_then_one_byte_makes_it_disagree(self):
        data = bytearray(self.read(self.streamed))
        with zipfile.ZipFile(self.streamed) as z:
            info = z.infolist()[0]
        self.assertTrue(info.flag_bits & 0x8)
        start = info.header_offset
        n, m = struct.unpack_from("<HH", data, start + 26)
        at = start + 30 + n + m + info.compress_size
        sig, crc, csize, usize = struct.unpack_from("<IIII", data, at)
        self.assertEqual((sig, crc, csize, usize), (0x08074B50, info.CRC, info.compress_size, info.file_size))

        obj = inspect_json(self.streamed, 2)
        fields = by_key(obj)
        self.assertEqual(fields["descriptor-signature"][0]["offset"], at)
        for key, off, value in (("descriptor-crc-32", 4, crc), ("descriptor-compressed-size", 8, csize),
                                ("descriptor-uncompressed-size", 12, usize)):
            f = fields[key][0]
            self.assertEqual((f["offset"], f["width"], f["value"]), (at + off, 4, value), key)
            self.assertEqual(f["meaning"], "agrees with the central header")
        self.assertIn("in the data descriptor", fields["crc-32"][0]["meaning"])
        self.assertEqual(obj["findings"], [])

        # One byte of the descriptor's CRC-32, at at + 4, changed.
        data[at + 4] ^= 0x01
        bad = os.path.join(self.tmp, "bad-descriptor.zip")
        with open(bad, "wb") as f:
            f.write(data)
        obj = inspect_json(bad, 2)
        self.assertEqual([x["code"] for x in obj["findings"]], ["descriptor-disagrees"])
        finding = obj["findings"][0]
        self.assertEqual((finding["start"], finding["end"]), (at + 4, at + 7))
        self.assertEqual(finding["values"], {"field": "descriptor-crc-32", "descriptor": crc ^ 1, "central": crc})
        self.assertEqual(finding["severity"], "warning")

    def test_text_table(self):
        r = run("inspect", "--line=2", self.zip)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode("utf-8").splitlines()
        self.assertTrue(lines[0].startswith(f"{self.zip}, line 2: local file header"))
        header = lines[1]
        self.assertEqual(header.split(), ["FIELD", "OFFSET", "WIDTH", "BYTES", "VALUE", "MEANING"])
        # Right-aligned numbers end under their captions.
        offset_end = header.index("OFFSET") + len("OFFSET")
        rows = {line.split("  ")[0].strip(): line for line in lines[2:]}
        self.assertEqual(rows["signature"][:offset_end].split()[-1], "0")
        self.assertIn("50 4B 03 04", rows["signature"])
        self.assertIn("2023-06-15 12:34:56 UTC", rows["timestamp: modified"])

        r = run("inspect", self.zip, "--line", "1", "--format=text")
        self.assertEqual(r.returncode, 0, r.stderr)
        central = [line for line in r.stdout.decode("utf-8").splitlines() if line.startswith("external attributes")]
        self.assertEqual(len(central), 1)
        self.assertIn(stat.filemode(self.stat.st_mode), central[0])

        self.assertIn("(not read)", rows["data"])

    def test_chinese_field_names_keep_the_columns_in_line(self):
        # A Chinese character takes two columns on a terminal: every row's
        # offset ends where its caption does, counted so.
        def columns(text):
            return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)

        r = run("inspect", "--line=1", self.zip, language={"ZINDREL_LANG": "zh"})
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode("utf-8").splitlines()
        header = lines[1]
        offset_end = header.index("OFFSET") + len("OFFSET")
        self.assertTrue(any(columns(line.split("  ")[0]) > len(line.split("  ")[0]) for line in lines[2:]))
        for line in lines[2:]:
            name = line.split("  ")[0]
            offset = line[len(name):].split()[0]
            self.assertEqual(columns(line[:line.index(offset, len(name)) + len(offset)]), offset_end, line)

    def test_exit_status(self):
        missing = os.path.join(self.tmp, "no-such.zip")
        cases = [
            (["inspect", self.zip, "--line", "3"], 1, "there is no line 3"),
            (["inspect", missing, "--line", "1"], 1, "no-such.zip"),
            (["inspect", self.zip], 2, "--line"),
            (["inspect", self.zip, "--line", "0"], 2, "bad line number"),
            (["inspect", self.zip, "--line", "1x"], 2, "bad line number"),
            (["inspect", self.zip, "--line", "99999999999999999999"], 2, "bad line number"),
            (["inspect", self.zip, self.zip, "--line", "1"], 2, "one file"),
            (["inspect", "--line", "1"], 2, "no file"),
            (["inspect", self.zip, "--line", "1", "--format", "csv"], 2, "unknown format"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args[1:]):
                r = run(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(text, r.stderr.decode("utf-8"))
                self.assertEqual(r.stdout, b"")


if __name__ == "__main__":
    cli_support.main(__doc__)
