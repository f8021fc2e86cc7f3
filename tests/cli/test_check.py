#!/usr/bin/env python3
"""Tests of `zindrel-cli check` on archives written at test time by real
producers: Info-ZIP zip, Python's zipfile, python3-docx, python3-openpyxl and
python3-odf (Debian's packages, hence Debian's /usr/bin/python3).

Usage: test_check.py PATH-TO-ZINDREL-CLI [unittest options]

Sound files from these producers must give nothing but notes. Damaged ones
are made from them by one edit at a stated offset, and what the check must
say is worked out from the bytes and from zipfile's reading, never from
the command line's own output.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import zipfile
import zlib

import docx
import openpyxl
from odf.opendocument import OpenDocumentText
from odf.text import P

import cli_support
from cli_support import json_lines, need_zip, run

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "findings.md")
TEXT_LINE = re.compile(r"^(error|warning|note) ([a-z0-9-]+) (\d+-\d+|-) (\d+|-) (.+)$")


def check_json(*paths):
    """Exit code, one parsed object per file, stderr."""
    return json_lines("check", "--format", "json", *paths, timeout=120)


def check_json_verified(*paths):
    return json_lines("check", "--verify-data", "--format", "json", *paths, timeout=120)


def documented():
    """{code: severity} from the table in docs/findings.md."""
    codes = {}
    with open(DOCS, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^\| `([a-z0-9-]+)` \| (error|warning|note) \|", line)
            if m:
                if m.group(1) in codes:
                    raise AssertionError(f"{m.group(1)} is documented twice")
                codes[m.group(1)] = m.group(2)
    return codes


def local_header_range(data, offset):
    n, m = struct.unpack_from("<HH", data, offset + 26)
    return offset, offset + 30 + n + m - 1


class Fixtures(cli_support.Fixtures):
    PREFIX = "zindrel-check-"

    def zipfile_archive(self, name):
        p = self.path(name)
        with zipfile.ZipFile(p, "w") as z:
            z.comment = b"made by zipfile"
            z.writestr("a.txt", b"alpha")
            z.writestr("b/c.xml", b"<c>" + b"x" * 300 + b"</c>", compress_type=zipfile.ZIP_DEFLATED)
        return p

    def info_zip(self, name, piped=False):
        """Info-ZIP zip of a small tree, folders included; piped, it writes
        to a pipe and so puts each entry's sizes after its data."""
        src = self.path(name + ".src")
        os.makedirs(os.path.join(src, "docs", "deep"))
        for rel, data in {"readme.txt": b"hello\n", "docs/a.xml": b"<a/>" * 200,
                          "docs/deep/b.bin": bytes(range(256)) * 4}.items():
            with open(os.path.join(src, rel), "wb") as f:
                f.write(data)
        out = self.path(name)
        if piped:
            with open(out, "wb") as f:
                with subprocess.Popen([need_zip(), "-q", "-r", "-", "."], cwd=src,
                                      stdout=subprocess.PIPE) as zipper:
                    shutil.copyfileobj(zipper.stdout, f)
                self.assertEqual(zipper.returncode, 0)
        else:
            subprocess.run([need_zip(), "-q", "-r", out, "."], cwd=src, check=True)
        return out

    def docx_file(self, name):
        d = docx.Document()
        d.add_heading("Zindrel", 0)
        d.add_paragraph("A paragraph written by python-docx.")
        p = self.path(name)
        d.save(p)
        return p

    def xlsx_file(self, name):
        wb = openpyxl.Workbook()
        ws = wb.active
        ws["A1"] = "written by openpyxl"
        ws["B2"] = 42
        wb.create_sheet("Second")
        p = self.path(name)
        wb.save(p)
        return p

    def odt_file(self, name):
        doc = OpenDocumentText()
        doc.text.addElement(P(text="written by odfpy"))
        p = self.path(name)
        doc.save(p)
        return p

    def assert_documented(self, findings):
        docs = documented()
        for f in findings:
            self.assertIn(f["code"], docs, "not in docs/findings.md")
            self.assertEqual(docs[f["code"]], f["severity"], f["code"])
            self.assertFalse(f["message"].startswith("finding '"), f"{f['code']} has no message of its own")


class SoundFiles(Fixtures):
    def test_real_producers_give_nothing_but_notes(self):
        files = [self.info_zip("info.zip"), self.info_zip("piped.zip", piped=True),
                 self.zipfile_archive("py.zip"), self.docx_file("a.docx"), self.xlsx_file("a.xlsx"),
                 self.odt_file("a.odt")]
        code, results, err = check_json(*files)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")
        self.assertEqual([r["path"] for r in results], files)
        for r in results:
            with self.subTest(path=os.path.basename(r["path"])):
                self.assertEqual(r["outcome"], "ok")
                self.assertEqual([f for f in r["findings"] if f["severity"] != "note"], [])
                self.assert_documented(r["findings"])
        # Writing to a pipe, zip cannot go back to fill in sizes: each entry
        # that has data gets a descriptor, worth a note and nothing more.
        piped = {f["code"]: f for f in results[1]["findings"]}
        self.assertIn("data-descriptors", piped)
        with zipfile.ZipFile(files[1]) as z:
            streamed = sum(1 for i in z.infolist() if i.flag_bits & 0x08)
        self.assertEqual(piped["data-descriptors"]["values"]["count"], streamed)

    def test_zip64_from_real_producers_is_followed_and_sound(self):
        """Three ways writers use ZIP64, made at test time: more entries than
        a classic end record counts (zipfile, 70,000), sizes in the local
        header's ZIP64 block only (zipfile's force_zip64), and Info-ZIP's -fz,
        which saturates the directory's offset and the entries' local-header
        offsets. The scan lists every entry where zipfile finds it, and check
        and verification find nothing wrong."""
        many = self.path("many.zip")
        with zipfile.ZipFile(many, "w") as z:
            for i in range(70000):
                z.writestr(f"d/{i}", b"")
        forced, fz = self.zip64_producers()

        code, scans, err = json_lines("scan", "--format", "json", many, forced, fz, timeout=120)
        self.assertEqual(code, 0, err)
        for path, scan in zip((many, forced, fz), scans):
            with self.subTest(path=os.path.basename(path)), zipfile.ZipFile(path) as z:
                self.assertEqual(scan["outcome"], "ok")
                centrals = scan["rows"][0::2]
                locals_ = scan["rows"][1::2]
                infos = z.infolist()
                self.assertEqual(len(centrals), len(infos))
                self.assertEqual([r["sn"] for r in centrals], [str(i + 1) for i in range(len(infos))])
                self.assertEqual([r["cells"][19] for r in centrals], [i.filename for i in infos])
                self.assertEqual([int(r["cells"][1]) for r in locals_], [i.header_offset for i in infos])
                data = self.read(path)
                for row, info in zip(locals_, infos):
                    n, m = struct.unpack_from("<HH", data, info.header_offset + 26)
                    # The end offset counts the data as ZIP64 gives its length.
                    self.assertEqual(int(row["cells"][2]), info.header_offset + 30 + n + m + info.compress_size - 1)
        # The memo shows the ZIP64 end record after the nine lines.
        self.assertIn("ZIP64目录区中记录总数:70000", scans[0]["memo"])
        self.assertIn("目录区中记录总数:65535", scans[0]["memo"])

        code, results, err = json_lines("check", "--verify-data", "--format", "json", many, forced, fz, timeout=120)
        self.assertEqual(code, 0, err)
        for r in results:
            with self.subTest(path=os.path.basename(r["path"])):
                self.assertEqual([f for f in r["findings"] if f["severity"] != "note"], [])
                self.assertNotIn("data-not-verifiable", [f["code"] for f in r["findings"]])
                self.assert_documented(r["findings"])
        notes = {f["code"]: f for f in results[0]["findings"]}
        self.assertEqual(set(notes), {"zip64-end-record"})
        self.assertEqual(notes["zip64-end-record"]["values"]["entries"], 70000)
        self.assertIn("zip64-entries", [f["code"] for f in results[2]["findings"]])

    def test_a_cut_off_end_record_is_named(self):
        """The last 10 bytes lost: the count is there, the directory's offset
        is not. Nothing is read as 0 and nothing lies past the end."""
        data = self.read(self.zipfile_archive("whole.zip"))
        cut = self.write("cut.zip", data[:-10 - len(b"made by zipfile")])
        code, [scan], err = json_lines("scan", "--format", "json", cut)
        self.assertEqual(code, 1)
        self.assertEqual(scan["outcome"], "end-record-truncated")
        self.assertEqual(scan["rows"], [])
        self.assertIn("目录区对第一张磁盘的偏移量:（超出文件末尾）", scan["memo"])
        self.assertIn("end-of-central-directory record", err)

        code, [result], _ = check_json(cut)
        self.assertEqual(code, 1)
        size = os.path.getsize(cut)
        for f in result["findings"]:
            if f["end"] is not None:
                self.assertLess(f["end"], size, f["code"])
        [truncated] = [f for f in result["findings"] if f["code"] == "end-record-truncated"]
        self.assertEqual((truncated["start"], truncated["end"]), (size - 12, size - 1))
        self.assertEqual(truncated["values"], {"available": 12, "missing": 10})
        self.assertNotIn("prefix-bytes", [f["code"] for f in result["findings"]])
        self.assert_documented(result["findings"])

    def test_text_lists_a_header_per_file_and_nothing_else_when_sound(self):
        files = [self.zipfile_archive("py.zip"), self.docx_file("a.docx")]
        r = run("check", *files)
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode("utf-8").splitlines()
        self.assertEqual(lines, [f"{p}: ok, 0 errors, 0 warnings, 0 notes" for p in files])


class DamagedFiles(Fixtures):
    def test_lines_count_on_across_files_as_extract_numbers_them(self):
        first = self.zipfile_archive("first.zip")
        with zipfile.ZipFile(first) as z:
            lines_before = 2 * len(z.infolist())
        target = self.docx_file("crc.docx")
        data = bytearray(self.read(target))
        with zipfile.ZipFile(target) as z:
            infos = z.infolist()
        k = next(i for i, info in enumerate(infos) if info.filename == "word/document.xml")
        at = infos[k].header_offset
        data[at + 14] ^= 0xFF  # the local header's CRC-32, first byte
        self.write("crc.docx", bytes(data))

        code, results, _ = check_json(first, target)
        self.assertEqual(code, 1)
        self.assertEqual(results[0]["findings"], [])
        [f] = results[1]["findings"]
        start, end = local_header_range(data, at)
        self.assertEqual(f["code"], "local-mismatch")
        self.assertEqual(f["severity"], "error")
        self.assertEqual((f["start"], f["end"]), (start, end))
        self.assertEqual(f["line"], lines_before + 2 * k + 2)  # the entry's local line
        self.assertEqual(f["values"], {"cells": "9", "name": "word/document.xml"})
        self.assertIn("CRC-32", f["message"])
        self.assertEqual(results[1]["outcome"], "ok")
        self.assert_documented(results[1]["findings"])

        # The same finding as a text line, numbered alike.
        r = run("check", first, target)
        lines = r.stdout.decode("utf-8").splitlines()
        self.assertEqual(lines[1], f"{target}: ok, 1 error, 0 warnings, 0 notes")
        m = TEXT_LINE.match(lines[2])
        self.assertIsNotNone(m, lines[2])
        self.assertEqual(m.groups()[:4], ("error", "local-mismatch", f"{start}-{end}", str(f["line"])))

    def test_a_package_without_its_relationships(self):
        src = self.xlsx_file("src.xlsx")
        out = self.path("norels.xlsx")
        with zipfile.ZipFile(src) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
            for info in zin.infolist():
                if info.filename != "_rels/.rels":
                    zout.writestr(info, zin.read(info))
        code, [result], _ = check_json(out)
        self.assertEqual(code, 1)
        [f] = result["findings"]
        self.assertEqual((f["code"], f["severity"]), ("ooxml-rels-missing", "error"))
        self.assertEqual((f["start"], f["end"], f["line"], f["values"]), (None, None, None, {}))
        r = run("check", out)
        self.assertEqual(r.stdout.decode("utf-8").splitlines()[1].split(" ", 4)[:4],
                         ["error", "ooxml-rels-missing", "-", "-"])

    def test_a_stub_put_in_front_of_a_workbook(self):
        """A self-extractor's shape: every offset short by the stub's length.
        zipfile compensates, some readers do not."""
        book = self.read(self.xlsx_file("book.xlsx"))
        stub = b"MZ" + bytes(998)
        path = self.write("sfx.xlsx", stub + book)
        with zipfile.ZipFile(path) as z:
            self.assertIsNone(z.testzip())  # zipfile reads it all the same
        code, [result], _ = check_json(path)
        self.assertEqual(code, 1)
        found = {f["code"]: f for f in result["findings"]}
        self.assertEqual(set(found), {"prefix-bytes", "offsets-shifted"})
        self.assertEqual((found["prefix-bytes"]["start"], found["prefix-bytes"]["end"]), (0, len(stub) - 1))
        shifted = found["offsets-shifted"]
        self.assertEqual(shifted["values"]["shift"], len(stub))
        self.assertEqual(shifted["values"]["found"], shifted["values"]["recorded"] + len(stub))
        self.assertIsNone(shifted["line"])
        end_record = len(stub) + len(book) - 22
        self.assertEqual((shifted["start"], shifted["end"]), (end_record + 16, end_record + 19))
        self.assert_documented(result["findings"])

    def test_an_entry_dropped_from_the_directory_leaves_an_orphan(self):
        """zipfile's own archive, its directory rewritten without the second
        entry: that entry's bytes are a gap holding a local header."""
        src = self.zipfile_archive("src.zip")
        data = self.read(src)
        with zipfile.ZipFile(src) as z:
            infos = z.infolist()
            start_dir = z.start_dir
        first_len = 46 + len(infos[0].filename) + len(infos[0].extra) + len(infos[0].comment)
        end = len(data) - 22 - len(b"made by zipfile")
        eocd = bytearray(data[end:])
        struct.pack_into("<HHII", eocd, 8, 1, 1, first_len, start_dir)
        path = self.write("dropped.zip", data[:start_dir + first_len] + bytes(eocd))

        code, [result], _ = check_json(path)
        self.assertEqual(code, 0)  # warnings only
        found = [(f["code"], f["start"], f["end"]) for f in result["findings"]]
        orphan = infos[1].header_offset
        self.assertEqual(found, [("gap", orphan, start_dir - 1),
                                 ("orphan-local-header", orphan, local_header_range(data, orphan)[1])])
        self.assertEqual(result["findings"][1]["values"]["name"], "b/c.xml")
        self.assert_documented(result["findings"])


class VerifyData(Fixtures):
    def test_sound_data_verifies_and_a_flipped_byte_does_not(self):
        files = [self.info_zip("info.zip"), self.info_zip("piped.zip", piped=True),
                 self.zipfile_archive("py.zip"), self.docx_file("a.docx"), self.xlsx_file("a.xlsx"),
                 self.odt_file("a.odt")]
        r = run("check", "--verify-data", "--format", "json", *files)
        self.assertEqual(r.returncode, 0, r.stderr)
        for line in r.stdout.decode("utf-8").splitlines():
            result = json.loads(line)
            with self.subTest(path=os.path.basename(result["path"])):
                self.assertEqual([f for f in result["findings"] if f["severity"] != "note"], [])
                self.assert_documented(result["findings"])

        # One byte of a.txt's stored data ("alpha"), found with zipfile.
        p = self.zipfile_archive("flipped.zip")
        with zipfile.ZipFile(p) as z:
            info = z.getinfo("a.txt")
        with open(p, "rb") as f:
            data = bytearray(f.read())
        n, m = struct.unpack_from("<HH", data, info.header_offset + 26)
        first = info.header_offset + 30 + n + m
        data[first + 2] ^= 0x20
        with open(p, "wb") as f:
            f.write(data)
        # Without --verify-data nothing is read of the data, so nothing is wrong.
        self.assertEqual(run("check", p).returncode, 0)
        r = run("check", "--verify-data", "--format", "json", p)
        self.assertEqual(r.returncode, 1)
        found = [f for f in json.loads(r.stdout)["findings"] if f["severity"] == "error"]
        self.assertEqual([(f["code"], f["start"], f["end"], f["line"]) for f in found],
                         [("data-crc-mismatch", first, first + 4, 2)] * 2)
        self.assertEqual(sorted(f["values"]["header"] for f in found), ["central", "local"])
        self.assert_documented(found)


    def test_a_flipped_byte_behind_a_stub_is_found_as_unzip_finds_it(self):
        """A stub put in front with cat shifts every offset; verification
        reads each entry where the shifted archive holds it, and finds the
        byte that unzip -t finds."""
        p = self.info_zip("info.zip")
        stub = b"#!/bin/sh\nexit 0\n" + bytes(300)
        data = bytearray(stub + self.read(p))
        with zipfile.ZipFile(p) as z:
            info = z.getinfo("docs/deep/b.bin")
        at = len(stub) + info.header_offset
        n, m = struct.unpack_from("<HH", data, at + 26)
        data[at + 30 + n + m + 7] ^= 0x01
        sfx = self.write("sfx.zip", bytes(data))
        unzip = subprocess.run(["unzip", "-tqq", sfx], capture_output=True)
        self.assertNotEqual(unzip.returncode, 0)
        self.assertIn(b"docs/deep/b.bin", unzip.stdout + unzip.stderr)

        code, [result], _ = check_json_verified(sfx)
        self.assertEqual(code, 1)
        found = {f["code"]: f for f in result["findings"]}
        self.assertEqual(found["data-shifted"]["values"]["shift"], len(stub))
        self.assertEqual(found["data-shifted"]["values"]["count"], len(zipfile.ZipFile(p).infolist()))
        errors = [(f["code"], f["values"]["name"]) for f in result["findings"]
                  if f["severity"] == "error" and f["code"].startswith("data-")]
        self.assertTrue(errors, result["findings"])
        self.assertEqual({name for _, name in errors}, {"docs/deep/b.bin"})
        self.assert_documented(result["findings"])

    def test_a_descriptor_that_disagrees_names_both_values_the_right_way_round(self):
        """zip writing to a pipe puts each entry's CRC-32 and sizes in a data
        descriptor; one byte of one descriptor's CRC-32 changed."""
        p = self.info_zip("piped.zip", piped=True)
        data = bytearray(self.read(p))
        with zipfile.ZipFile(p) as z:
            info = z.getinfo("docs/a.xml")
        n, m = struct.unpack_from("<HH", data, info.header_offset + 26)
        descriptor = info.header_offset + 30 + n + m + info.compress_size
        self.assertEqual(data[descriptor:descriptor + 4], b"PK\x07\x08")
        data[descriptor + 4] ^= 0xFF
        told = struct.unpack_from("<I", data, descriptor + 4)[0]
        bad = self.write("bad-descriptor.zip", bytes(data))
        r = run("check", "--verify-data", bad)
        self.assertEqual(r.returncode, 1)
        line = [l for l in r.stdout.decode("utf-8").splitlines() if " data-descriptor-mismatch " in l]
        self.assertEqual(len(line), 1, r.stdout)
        self.assertIn(f"the data descriptor of 'docs/a.xml' at {descriptor} gives crc-32 0x{told:08X}, "
                      f"the data has 0x{info.CRC:08X}", line[0])

    def test_crc_32_values_are_numbers_as_zip_tools_show_them(self):
        p = self.zipfile_archive("crc.zip")
        data = bytearray(self.read(p))
        with zipfile.ZipFile(p) as z:
            info = z.getinfo("a.txt")
        n, m = struct.unpack_from("<HH", data, info.header_offset + 26)
        data[info.header_offset + 30 + n + m] ^= 0x01
        bad = self.write("bad.zip", bytes(data))
        actual = zlib.crc32(bytes(data[info.header_offset + 30 + n + m:][:info.compress_size]))
        r = run("check", "--verify-data", bad)
        lines = [l for l in r.stdout.decode("utf-8").splitlines() if " data-crc-mismatch " in l]
        self.assertEqual(len(lines), 2, r.stdout)
        for l in lines:
            self.assertIn(f"the data of 'a.txt' has CRC-32 0x{actual:08X}", l)
            self.assertIn(f"header says 0x{info.CRC:08X}", l)


class Usage(Fixtures):
    def test_exit_codes(self):
        sound = self.zipfile_archive("ok.zip")
        cases = [
            ((), 2),
            (("--format", "csv", sound), 2),
            (("--format",), 2),
            (("--frobnicate", sound), 2),
            ((sound,), 0),
            ((self.path("missing.zip"),), 1),
            ((self.write("empty.zip", b""),), 1),
            ((self.write("text.zip", b"plain text, no archive"), sound), 1),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(run("check", *args).returncode, want)

    def test_a_file_that_cannot_be_read_is_named_and_the_rest_is_checked(self):
        sound = self.zipfile_archive("ok.zip")
        missing = self.path("missing.zip")
        code, results, err = check_json(missing, sound)
        self.assertEqual(code, 1)
        self.assertEqual([(r["path"], r["outcome"], r["findings"]) for r in results],
                         [(missing, "load-failed", []), (sound, "ok", [])])
        self.assertIn(missing, err)

    def test_help_names_both_formats(self):
        r = run("check", "--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"--format text", r.stdout)
        self.assertIn(b"--format json", r.stdout)


class WhatStrictReadersRefuse(Fixtures):
    """Archives Python's zipfile writes without a word and then refuses to
    read: check must not call them ok."""

    def zipfile_refuses(self, path):
        with self.assertRaises(zipfile.BadZipFile):
            with zipfile.ZipFile(path) as z:
                z.testzip()

    def test_an_extra_block_that_overruns_its_field_is_an_error_on_both_records(self):
        p = self.path("overrun.zip")
        with zipfile.ZipFile(p, "w") as z:
            info = zipfile.ZipInfo("a.txt", (2024, 5, 1, 12, 0, 0))
            info.extra = b"\x55\x54\xff\x00\x01\x02\x03"  # a timestamp block claiming 255 bytes
            z.writestr(info, b"alpha")
        self.zipfile_refuses(p)
        code, [result], _ = check_json(p)
        self.assertEqual(code, 1)
        data = self.read(p)
        central = data.index(b"PK\x01\x02")
        local_extra = 30 + len("a.txt")
        central_extra = central + 46 + len("a.txt")
        overruns = [(f["start"], f["end"], f["line"], f["values"]) for f in result["findings"]
                    if f["code"] == "extra-block-overruns"]
        values = {"id": 0x5455, "declared": 255, "available": 3}
        self.assertEqual(overruns, [(local_extra, local_extra + 6, 2, values),
                                    (central_extra, central_extra + 6, 1, values)])
        self.assert_documented(result["findings"])
        # inspect says the same of the record, in the same words.
        inspected = run("inspect", p, "--line", "2").stdout.decode("utf-8")
        [text] = [f["message"] for f in result["findings"] if f["line"] == 2]
        self.assertIn(text, inspected)

    def test_a_comment_holding_an_end_record_signature_is_a_warning(self):
        p = self.path("comment.zip")
        with zipfile.ZipFile(p, "w") as z:
            z.comment = b"made with PK\x05\x06 inside"
            z.writestr("a.txt", b"alpha")
        self.zipfile_refuses(p)
        code, [result], _ = check_json(p)
        self.assertEqual(code, 0)
        data = self.read(p)
        at = data.rindex(b"PK\x05\x06")
        [f] = result["findings"]
        self.assertEqual((f["code"], f["severity"], f["start"], f["end"]),
                         ("comment-holds-signature", "warning", at, at + 3))
        self.assertEqual(f["values"], {"record": "end", "offset": at})



class Language(Fixtures):
    """Sentences follow the user's language, English unless it is Chinese;
    codes and everything else in JSON but its messages stay the same."""

    def test_sentences_follow_the_locale_and_json_does_not(self):
        p = self.path("bad-crc.zip")
        with zipfile.ZipFile(p, "w") as z:
            z.writestr("a.txt", b"hello")
        data = bytearray(self.read(p))
        data[data.index(b"hello")] ^= 0x20
        self.write("bad-crc.zip", bytes(data))
        cases = [
            ({"LANG": "en_US.UTF-8"}, "the data of 'a.txt' has CRC-32"),
            ({"LANG": "C.UTF-8"}, "the data of 'a.txt' has CRC-32"),
            ({}, "the data of 'a.txt' has CRC-32"),
            ({"LANG": "zh_CN.UTF-8"}, "“a.txt”的数据CRC32为"),
            ({"LC_ALL": "zh_TW.UTF-8", "LANG": "en_US.UTF-8"}, "“a.txt”的数据CRC32为"),
            ({"ZINDREL_LANG": "en", "LANG": "zh_CN.UTF-8"}, "the data of 'a.txt' has CRC-32"),
            ({"ZINDREL_LANG": "zh"}, "“a.txt”的数据CRC32为"),
        ]
        jsons = set()
        for env, sentence in cases:
            with self.subTest(env=env):
                r = run("check", "--verify-data", p, language=env)
                lines = r.stdout.decode("utf-8").splitlines()
                crc = [line for line in lines if line.startswith("error data-crc-mismatch ")]
                self.assertEqual(len(crc), 2, lines)
                for line in crc:
                    self.assertIn(sentence, line)
                j = run("check", "--verify-data", "--format", "json", p, language=env)
                [result] = [json.loads(line) for line in j.stdout.decode("utf-8").splitlines()]
                for f in result["findings"]:
                    self.assertIn(sentence, f.pop("message"))
                jsons.add(json.dumps(result, sort_keys=True))
        self.assertEqual(len(jsons), 1)


if __name__ == "__main__":
    cli_support.main(__doc__)
