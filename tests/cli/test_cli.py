#!/usr/bin/env python3
"""Tests of zindrel-cli against archives made at test time by real producers.

Usage: test_cli.py PATH-TO-ZINDREL-CLI [unittest options]

Expected values come from Python's zipfile reading the same archive (and,
where zipfile does not expose a field of the local header, from the raw
bytes), never from the command line's own output.
"""

import csv
import io
import json
import os
import shutil
import stat
import struct
import subprocess
import zipfile

import cli_support
from cli_support import json_lines, need_zip, run


SEPARATOR = "=" * 84
CAPTIONS = [
    "SN", "类型", "StartOFF", "EndOff", "压缩PK-Ver", "解压PK-Ver", "全局位标识", "压缩方式",
    "最后修改时间", "最后修改日期", "CRC32校验", "压缩后尺寸", "原始尺寸", "文件名长度",
    "扩展记录长度", "文件注释长度", "磁盘开始号", "内部文件属性", "外部文件属性", "Head偏移值 ",
    "文件名", "文件注释", "扩展字段",
]
LOAD_FAILED = "no lines listed (load-failed): cannot read the file: "
CENTRAL_FAILED = "Could not decode the central directory (Error 0003): central header of entry "
LOCAL_FAILED = "Could not decode a local header (Error 0003): local header of entry "


def scan_json(*paths):
    """Exit code, one parsed object per file, and stderr as text."""
    return json_lines("scan", "--format", "json", *paths)


def le_hex(value, width):
    """A field as the list shows it: its bytes in file order, two upper-case digits each."""
    return value.to_bytes(width, "little").hex().upper()


def raw_name(info):
    """The name bytes as stored, zero bytes included."""
    return info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def shown_name(raw, flags):
    return raw.split(b"\0")[0].decode("utf-8" if flags & 0x800 else "gbk")


def dos_time_date(info):
    y, mo, d, h, mi, s = info.date_time
    return h << 11 | mi << 5 | s // 2, (y - 1980) << 9 | mo << 5 | d


def local_extra_length(data, header_offset):
    return struct.unpack_from("<H", data, header_offset + 28)[0]


def expected_from_zipfile(path):
    """Memo lines 3 to 11 and all rows as zipfile reads the archive.

    Entries whose flag bit 3 is set had their CRC and sizes written after
    the data, so their local header holds zeros there (as zipfile writes it).
    """
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        start_dir = z.start_dir
        comment = z.comment
    end_offset = len(data) - 22 - len(comment)
    memo = [
        f"PK结束标示位于偏移:{end_offset}Byte",
        "PK结束标示记录头:504B0506",
        "当前磁盘编号:0",
        "目录区开始磁盘编号:0",
        f"本磁盘上记录总数:{len(infos)}",
        f"目录区中记录总数:{len(infos)}",
        f"目录区尺寸大小:{end_offset - start_dir}",
        f"目录区对第一张磁盘的偏移量:{start_dir}",
        f"ZIP 文件注释长度:{len(comment)}",
    ]
    rows = []
    at = start_dir
    for sn, info in enumerate(infos, 1):
        name = raw_name(info)
        time, date = dos_time_date(info)
        needed = info.extract_version | info.reserved << 8
        central_len = 46 + len(name) + len(info.extra) + len(info.comment)
        rows.append({
            "sn": str(sn),
            "cells": [
                "504B0102", str(at), str(at + central_len - 1),
                str(info.create_system << 8 | info.create_version), str(needed),
                str(info.flag_bits), str(info.compress_type), le_hex(time, 2), le_hex(date, 2),
                le_hex(info.CRC, 4), str(info.compress_size), str(info.file_size),
                str(len(name)), str(len(info.extra)), str(len(info.comment)), str(info.volume),
                str(info.internal_attr), str(info.external_attr), str(info.header_offset),
                shown_name(name, info.flag_bits), "", "",
            ],
            "name_hex": name.hex(),
        })
        at += central_len

        streamed = info.flag_bits & 0x08
        crc, csize, usize = (0, 0, 0) if streamed else (info.CRC, info.compress_size, info.file_size)
        m = local_extra_length(data, info.header_offset)
        rows.append({
            "sn": "",
            "cells": [
                "504B0304", str(info.header_offset),
                str(info.header_offset + 30 + len(name) + m + csize - 1), "", str(needed),
                str(info.flag_bits), str(info.compress_type), le_hex(time, 2), le_hex(date, 2),
                le_hex(crc, 4), str(csize), str(usize), str(len(name)), str(m),
                "", "", "", "", "", shown_name(name, info.flag_bits), "", "",
            ],
            "name_hex": name.hex(),
        })
    return memo, rows


def list_records(path):
    """The archive's bytes and every line of its list, in order, as
    (kind, start, end inclusive, raw name, flag): the lengths come from the
    raw headers, which zipfile only locates."""
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        at = z.start_dir
    lines = []
    for info in infos:
        if data[at:at + 4] != b"PK\x01\x02":
            raise AssertionError(f"no central header at {at}")
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        name = data[at + 46:at + 46 + n]
        flags = struct.unpack_from("<H", data, at + 8)[0]
        lines.append(("central", at, at + 46 + n + m + k - 1, name, flags))
        at += 46 + n + m + k
        local = info.header_offset
        if data[local:local + 4] != b"PK\x03\x04":
            raise AssertionError(f"no local header at {local}")
        csize = struct.unpack_from("<I", data, local + 18)[0]
        ln, lm = struct.unpack_from("<HH", data, local + 26)
        local_flags = struct.unpack_from("<H", data, local + 6)[0]
        lines.append(("local", local, local + 30 + ln + lm + csize - 1, name, local_flags))
    return data, lines


def output_path(dest, archive, kind, name, flags):
    """DIR/<archive file name>/<entry path> and the kind's suffix, as bytes:
    the entry path as the list shows it, UTF-8, a byte that does not decode
    as \\xNN, and cut at '/' once decoded."""
    shown = name.split(b"\0")[0].decode("utf-8" if flags & 0x800 else "gbk", "backslashreplace")
    base = os.path.join(os.fsencode(dest), os.fsencode(os.path.basename(archive)),
                        *shown.encode("utf-8").split(b"/"))
    return base + (b"-Root.Bin" if kind == "central" else b".Bin")


def tree(root):
    """Every path below root with what it is; a file also with its size and
    modification time. A folder's own times change whenever an entry is
    added, so they are left out: new entries show as new paths."""
    found = {}
    for folder, dirs, files in os.walk(os.fsencode(root)):
        for name in dirs + files:
            p = os.path.join(folder, name)
            st = os.lstat(p)
            if stat.S_ISDIR(st.st_mode):
                found[p] = ("dir",)
            else:
                found[p] = (stat.S_IFMT(st.st_mode), st.st_size, st.st_mtime_ns)
    return found


def assert_usage_error(test, r, message=None):
    """One line that says what was wrong and where the help is, not the
    help itself."""
    lines = r.stderr.decode("utf-8").splitlines()
    test.assertEqual(len(lines), 1, lines)
    test.assertRegex(lines[0], r"^zindrel-cli: .+; see --help$")
    if message is not None:
        test.assertEqual(lines[0], f"zindrel-cli: {message}; see --help")


class Fixtures(cli_support.Fixtures):
    def zipfile_archive(self, name, entries, comment=b""):
        """entries: (ZipInfo or name, data, compress_type)."""
        p = self.path(name)
        with zipfile.ZipFile(p, "w") as z:
            z.comment = comment
            for info, data, method in entries:
                z.writestr(info, data, compress_type=method)
        return p

    def plain_archive(self, name):
        return self.zipfile_archive(name, [
            ("a.txt", b"alpha", zipfile.ZIP_STORED),
            ("b/c.xml", b"<c>" + b"x" * 300 + b"</c>", zipfile.ZIP_DEFLATED),
        ])

    def info_zip(self, name, files):
        """Runs Info-ZIP zip in a folder holding files ({bytes name: bytes})."""
        src = self.path(name + ".src")
        os.mkdir(src)
        for fname, data in files.items():
            full = os.path.join(os.fsencode(src), fname)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        out = self.path(name)
        env = dict(os.environ, LC_ALL="C")  # store names as raw bytes
        subprocess.run([need_zip(), "-q", "-r", out, "."], cwd=src, env=env, check=True)
        return out

    def broken_archives(self):
        """Two zipfile archives of two entries, each damaged in one field."""
        good = self.plain_archive("base.zip")
        with open(good, "rb") as f:
            data = f.read()
        with zipfile.ZipFile(good) as z:
            first = z.infolist()[0]
            start_dir = z.start_dir
        end = len(data) - 22

        # One entry more than there is: the walk runs into the end record.
        central = bytearray(data)
        struct.pack_into("<HH", central, end + 8, 3, 3)
        # The second entry's local header offset points past the end.
        local = bytearray(data)
        second = start_dir + 46 + len(raw_name(first)) + len(first.extra) + len(first.comment)
        struct.pack_into("<I", local, second + 42, 0xFFFFFF00)
        return self.write("central.zip", bytes(central)), self.write("local.zip", bytes(local))

    def assert_matches_zipfile(self, result, path):
        memo, rows = expected_from_zipfile(path)
        self.assertEqual(result["path"], path)
        self.assertEqual(result["memo"][:2], [SEPARATOR, "开始分析:" + path])
        self.assertEqual(result["memo"][2:], memo)
        self.assertEqual(len(result["rows"]), len(rows))
        for got, want in zip(result["rows"], rows):
            self.assertEqual(got, want)
        self.assertEqual(result["outcome"], "ok")


class ProducedArchives(Fixtures):
    def test_zipfile_stored_and_deflated(self):
        with_comment = zipfile.ZipInfo("word/document.xml", (2023, 7, 14, 13, 37, 58))
        with_comment.comment = b"entry comment"
        with_comment.external_attr = 0o100644 << 16
        p = self.zipfile_archive("py.docx", [
            ("[Content_Types].xml", b"<Types/>", zipfile.ZIP_STORED),
            (with_comment, b"<w:document>" * 50, zipfile.ZIP_DEFLATED),
            ("word/", b"", zipfile.ZIP_STORED),
        ], comment=b"archive comment")
        code, results, err = scan_json(p)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(len(results), 1)
        self.assert_matches_zipfile(results[0], p)
        rows = results[0]["rows"]
        self.assertEqual([r["cells"][6] for r in rows[::2]], ["0", "8", "0"])
        self.assertEqual(rows[2]["cells"][14], "13")  # the entry comment's length

    def test_info_zip(self):
        p = self.info_zip("iz.zip", {
            b"doc/plain.txt": b"plain " * 200,
            b"doc/empty.txt": b"",
            b"random.bin": os.urandom(3000),
        })
        code, results, err = scan_json(p)
        self.assertEqual((code, err), (0, ""))
        self.assert_matches_zipfile(results[0], p)
        # Info-ZIP's local extra fields differ from its central ones.
        rows = results[0]["rows"]
        self.assertTrue(any(c["cells"][13] != l["cells"][13] for c, l in zip(rows[::2], rows[1::2])))

    def test_utf8_name_sets_bit_11(self):
        name = "中文/报告 ü.xml"
        p = self.zipfile_archive("utf8.zip", [(name, b"x", zipfile.ZIP_STORED)])
        code, results, _ = scan_json(p)
        self.assertEqual(code, 0)
        self.assert_matches_zipfile(results[0], p)
        for row in results[0]["rows"]:
            self.assertTrue(int(row["cells"][5]) & 0x800)
            self.assertEqual(row["cells"][19], name)
            self.assertEqual(row["name_hex"], name.encode("utf-8").hex())

    def test_gbk_name_is_decoded(self):
        p = self.info_zip("gbk.zip", {b"\xd6\xd0\xce\xc4.txt": b"gbk"})
        code, results, _ = scan_json(p)
        self.assertEqual(code, 0)
        self.assert_matches_zipfile(results[0], p)
        for row in results[0]["rows"]:
            self.assertFalse(int(row["cells"][5]) & 0x800)
            self.assertEqual(row["cells"][19], "中文.txt")
            self.assertEqual(row["name_hex"], "d6d0cec42e747874")

    def test_data_descriptors_from_zipfile(self):
        class Unseekable:
            """A stream without tell or seek, like a pipe: zipfile then
            writes each entry's CRC and sizes in a data descriptor."""

            def __init__(self):
                self.buf = io.BytesIO()

            def write(self, b):
                return self.buf.write(b)

            def flush(self):
                pass

        stream = Unseekable()
        with zipfile.ZipFile(stream, "w") as z:
            z.writestr("streamed.txt", b"s" * 1000, compress_type=zipfile.ZIP_DEFLATED)
            z.writestr("stored.txt", b"plain", compress_type=zipfile.ZIP_STORED)
        p = self.write("dd.zip", stream.buf.getvalue())
        code, results, _ = scan_json(p)
        self.assertEqual(code, 0)
        self.assert_matches_zipfile(results[0], p)
        with zipfile.ZipFile(p) as z:
            first = z.infolist()[0]
        self.assertTrue(first.flag_bits & 0x08)
        local = results[0]["rows"][1]["cells"]
        # The local row covers header and name only: its compressed size is 0.
        self.assertEqual(local[9:11], ["00000000", "0"])
        self.assertEqual(local[2], str(first.header_offset + 30 + len("streamed.txt") - 1))
        # Zeros under flag bit 3 are what the format asks for: no mismatch.
        self.assertNotIn("mismatch", results[0]["rows"][1])

    def test_data_descriptors_from_info_zip_to_a_pipe(self):
        self.write("piped.txt", b"piped " * 100)
        out = subprocess.run([need_zip(), "-q", "-", "piped.txt"], cwd=self.dir,
                             stdout=subprocess.PIPE, check=True).stdout
        p = self.write("piped.zip", out)
        code, results, _ = scan_json(p)
        self.assertEqual(code, 0)
        with zipfile.ZipFile(p) as z:
            info = z.infolist()[0]
        central, local = results[0]["rows"][0]["cells"], results[0]["rows"][1]["cells"]
        self.assertTrue(int(central[5]) & 0x08)
        self.assertEqual(central[9], le_hex(info.CRC, 4))
        self.assertEqual(central[18], str(info.header_offset))
        self.assertTrue(int(local[5]) & 0x08)
        self.assertEqual(local[9:11], ["00000000", "0"])
        m = local_extra_length(out, info.header_offset)
        self.assertEqual(local[2], str(info.header_offset + 30 + len("piped.txt") + m - 1))
        self.assertNotIn("mismatch", results[0]["rows"][1])


class OutputFormats(Fixtures):
    def test_help_and_version(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"usage: zindrel-cli scan", r.stdout)
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^zindrel-cli \d+\.\d+\.\d+\n$")

    def test_usage_errors_exit_2(self):
        ok = self.plain_archive("ok.zip")
        for args, message in [
                ((), "no command given"),
                (("frobnicate",), "unknown command 'frobnicate'"),
                (("scan",), "no file given"),
                (("scan", "--format"), "--format needs a value"),
                (("scan", "--format", "xml", ok), "unknown format 'xml'"),
                (("scan", "--bogus", ok), "unknown option '--bogus'"),
                (("check", "--format", "xml", ok), "unknown format 'xml' (check writes text or json)"),
                (("check",), "no file given"),
                (("inspect", ok), None),
                (("repair", ok), None),
                (("diff", ok), "diff compares two files")]:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                assert_usage_error(self, r, message)

    def test_csv(self):
        p = self.zipfile_archive("csv.zip", [
            ('a,"b".txt', b"1", zipfile.ZIP_STORED),
            ("plain.txt", b"2", zipfile.ZIP_STORED),
        ])
        q = self.plain_archive("second.zip")
        r = run("scan", "--format", "csv", p, q)
        self.assertEqual(r.returncode, 0)
        text = r.stdout.decode("utf-8")
        lines = text.split("\r\n")
        self.assertEqual(lines[0], ",".join(CAPTIONS) + ",mismatch")
        self.assertEqual(lines[-1], "")  # every line ends in CRLF
        self.assertIn(',"a,""b"".txt",', lines[1])
        table = list(csv.reader(io.StringIO(text, newline="")))
        self.assertEqual(table[0], CAPTIONS + ["mismatch"])
        self.assertEqual(len(table), 1 + 4 + 4)  # rows of both files, one header
        _, rows = expected_from_zipfile(p)
        _, more = expected_from_zipfile(q)
        # zipfile writes local headers that agree with the central ones.
        self.assertEqual(table[1:], [[w["sn"], *w["cells"], ""] for w in rows + more])

    def test_mismatch_marks_on_the_local_row(self):
        p = self.zipfile_archive("marks.zip", [
            ("same.xml", b"<a/>", zipfile.ZIP_STORED),
            ("crc.xml", b"<b/>", zipfile.ZIP_STORED),
            ("name.xml", b"<c/>", zipfile.ZIP_DEFLATED),
        ])
        with open(p, "rb") as f:
            data = bytearray(f.read())
        with zipfile.ZipFile(p) as z:
            infos = z.infolist()
        data[infos[1].header_offset + 14] ^= 0xFF      # the local CRC-32's first byte
        data[infos[2].header_offset + 30] = ord("N")   # the local name's first byte
        data[infos[2].header_offset + 8] = 0           # and the local method
        p = self.write("marks.zip", bytes(data))
        code, results, _ = scan_json(p)
        self.assertEqual(code, 0)
        rows = results[0]["rows"]
        self.assertEqual([r.get("mismatch") for r in rows], [None, None, None, [9], None, [6, 19]])
        r = run("scan", "--format", "csv", p)
        table = list(csv.reader(io.StringIO(r.stdout.decode("utf-8"), newline="")))
        self.assertEqual([row[-1] for row in table[1:]], ["", "", "", "9", "", "6 19"])
        # Cell numbers, as docs/findings.md and check's local-mismatch count
        # them: cell k stands in column k + 1, after SN.
        self.assertEqual([table[0][k + 1] for k in (6, 9, 19)], ["压缩方式", "CRC32校验", "文件名"])
        _, checked, _ = json_lines("check", "--format", "json", p)
        self.assertEqual([f["values"]["cells"] for f in checked[0]["findings"] if f["code"] == "local-mismatch"],
                         ["9", "6 19"])

    def test_text_escapes_names(self):
        p = self.zipfile_archive("text.zip", [("tab\there\nnl\\x.txt", b"t", zipfile.ZIP_STORED)])
        r = run("scan", p)
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode("utf-8").split("\n")
        self.assertEqual(lines[0], SEPARATOR)
        self.assertEqual(lines[1], "开始分析:" + p)
        rows = [l.split("\t") for l in lines if l.startswith(("1\t", "-\t"))]
        self.assertEqual(len(rows), 2)
        for fields in rows:
            self.assertEqual(len(fields), 23)
            self.assertEqual(fields[20], r"tab\there\nnl\\x.txt")

    def test_name_hex_keeps_zero_bytes(self):
        # zipfile refuses names with a zero byte, so write a placeholder of
        # the same length and put the zero byte in afterwards.
        p = self.zipfile_archive("zero.zip", [("zero@byte.txt", b"z", zipfile.ZIP_STORED)])
        with open(p, "rb") as f:
            data = f.read()
        self.assertEqual(data.count(b"zero@byte"), 2)
        p = self.write("zero.zip", data.replace(b"zero@byte", b"zero\0byte"))
        code, results, _ = scan_json(p)
        self.assertEqual(code, 0)
        for row in results[0]["rows"]:
            self.assertEqual(row["cells"][19], "zero")
            self.assertEqual(row["cells"][12], "13")
            self.assertEqual(row["name_hex"], b"zero\0byte.txt".hex())


class Outcomes(Fixtures):
    def test_each_outcome_and_exit_code(self):
        ok = self.plain_archive("ok.zip")
        central, local = self.broken_archives()
        cases = [
            (ok, "ok", 0),
            (self.write("empty.zip", b""), "empty", 1),
            (self.write("notes.txt", b"not an archive\n" * 20), "no-end-record", 1),
            (self.path("missing.zip"), "load-failed", 1),
            (central, "central-unreadable", 1),
            (local, "local-unreadable", 1),
        ]
        for path, outcome, code in cases:
            with self.subTest(outcome=outcome, path=path):
                got_code, results, _ = scan_json(path)
                self.assertEqual(got_code, code)
                self.assertEqual([r["outcome"] for r in results], [outcome])

    def test_decode_failures_read_in_the_command_lines_language(self):
        # The box's words and where the walk stopped are the command line's
        # (English); the memo stays the window's, word for word.
        central, local = self.broken_archives()
        code, results, err = scan_json(central, local)
        self.assertEqual(code, 1)
        self.assertEqual(err.splitlines(), [
            f"zindrel-cli: {central}: Could not decode the central directory (Error 0003): "
            # The third entry's header is looked for where the end record lies.
            f"central header of entry 3 at offset {os.path.getsize(central) - 22} runs past the end of the file",
            f"zindrel-cli: {local}: Could not decode a local header (Error 0003): "
            "local header of entry 2 at offset 4294967040 runs past the end of the file",
        ])
        self.assertEqual(results[0]["memo"][:2], [SEPARATOR, "开始分析:" + central])

    def test_files_after_broken_ones_are_still_analysed(self):
        first = self.plain_archive("first.zip")
        central, local = self.broken_archives()
        empty = self.write("empty.zip", b"")
        missing = self.path("missing.zip")
        text = self.write("notes.txt", b"not an archive\n")
        last = self.zipfile_archive("last.zip", [("last.txt", b"last", zipfile.ZIP_DEFLATED)])
        paths = [first, missing, central, empty, local, text, last]
        code, results, err = scan_json(*paths)
        self.assertEqual(code, 1)
        self.assertEqual([r["path"] for r in results], paths)
        self.assertEqual([r["outcome"] for r in results],
                         ["ok", "load-failed", "central-unreadable", "empty",
                          "local-unreadable", "no-end-record", "ok"])
        self.assert_matches_zipfile(results[0], first)
        self.assert_matches_zipfile(results[6], last)

        self.assertEqual((results[1]["memo"], results[1]["rows"]), ([], []))
        self.assertEqual(results[3]["memo"],
                         [SEPARATOR, "开始分析:" + empty, "末发现PK结束标示，此PK文件有故障！"])
        # Rows listed before a failure stay: both entries, then the end record
        # is met; the second entry's central row without its local row.
        self.assertEqual([r["sn"] for r in results[2]["rows"]], ["1", "", "2", ""])
        self.assertEqual([r["sn"] for r in results[4]["rows"]], ["1", "", "2"])

        # Every file that lists nothing says why, also where the window shows
        # no box but only a memo line.
        errors = err.splitlines()
        self.assertEqual(len(errors), 5, errors)
        self.assertTrue(errors[0].startswith(f"zindrel-cli: {missing}: {LOAD_FAILED}"), errors[0])
        self.assertTrue(errors[1].startswith(f"zindrel-cli: {central}: {CENTRAL_FAILED}"), errors[1])
        self.assertEqual(errors[2], f"zindrel-cli: {empty}: no lines listed (empty): the file is empty")
        self.assertTrue(errors[3].startswith(f"zindrel-cli: {local}: {LOCAL_FAILED}"), errors[3])
        self.assertEqual(errors[4], f"zindrel-cli: {text}: no lines listed (no-end-record): "
                                    "no end-of-central-directory record: not a ZIP file, or its end is lost")


class Extract(Fixtures):
    def setUp(self):
        super().setUp()
        self.dest = self.path("out")

    def extract(self, *args, cwd=None, cli=None, **as_user):
        """Runs extract (as another user, when given, from the program at
        cli) and checks that nothing outside DIR was made, changed or
        removed."""
        before = tree(self.dir)
        r = subprocess.run([cli or cli_support.CLI, "extract", *args], capture_output=True, timeout=60, cwd=cwd,
                           **as_user)
        after = tree(self.dir)
        changed = {p for p in after if before.get(p) != after[p]} | (before.keys() - after.keys())
        inside = os.fsencode(self.dest)
        outside = sorted(p for p in changed if p != inside and not p.startswith(inside + b"/"))
        self.assertEqual(outside, [])
        return r

    def written_files(self):
        found = tree(self.dest) if os.path.isdir(self.dest) else {}
        return {p for p, what in found.items() if what != ("dir",)}

    def assert_extracted(self, r, expected, printed=None):
        """expected: (output path, record bytes) in line order; printed: the
        paths stdout should hold, when DIR was given otherwise than as
        self.dest."""
        printed = [p for p, _ in expected] if printed is None else printed
        self.assertEqual(r.stdout, b"".join(p + b"\n" for p in printed))
        self.assertEqual(self.written_files(), {p for p, _ in expected})
        for p, want in expected:
            with open(p, "rb") as f:
                self.assertEqual(f.read(), want, p)

    def office_archive(self, name="report.docx"):
        p = self.info_zip(name, {
            b"[Content_Types].xml": b"<Types/>" * 20,
            b"word/document.xml": b"<w:document>" * 300,
            b"word/media/\xc3\xbcbersicht.png": os.urandom(2000),
            b"docProps/app.xml": b"",
        })
        data, lines = list_records(p)
        # The fixture must hold what the test is about: folders and a name
        # that is not ASCII.
        names = {name for _, _, _, name, _ in lines}
        self.assertIn(b"word/media/", names)
        self.assertIn(b"word/media/\xc3\xbcbersicht.png", names)
        return p, data, lines

    def expected(self, archive, data, lines, numbers, dest=None):
        return [(output_path(dest or self.dest, archive, kind, name, flags), data[start:end + 1])
                for n, (kind, start, end, name, flags) in enumerate(lines, 1) if n in numbers]

    def test_rows_writes_exactly_those_lines(self):
        p, data, lines = self.office_archive("-report.docx")
        self.assertGreater(len(lines), 6)
        forms = [
            (["--to", self.dest, "--rows", "2,5-6", p], None),
            # Any order, repeats, the = forms, and "--" before a name that
            # looks like an option.
            ([f"--to={self.dest}", "--rows=6,5-6,2,5", "--", "-report.docx"], self.dir),
        ]
        for args, cwd in forms:
            with self.subTest(args=args):
                r = self.extract(*args, cwd=cwd)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assert_extracted(r, self.expected(p, data, lines, {2, 5, 6}))
                shutil.rmtree(self.dest)

    def test_all_writes_every_line(self):
        p, data, lines = self.office_archive()
        every = range(1, len(lines) + 1)
        expected = self.expected(p, data, lines, every)
        # A bare file name and a relative DIR: the output folder is still
        # named after the file, and printed paths start with DIR as given.
        printed = [output_path("out", p, kind, name, flags) for kind, _, _, name, flags in lines]
        for option in (["--all"], []):
            with self.subTest(option=option):
                r = self.extract("--to", "out", *option, "report.docx", cwd=self.dir)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assert_extracted(r, expected, printed)
                shutil.rmtree(self.dest)


    def test_two_archives_number_lines_on(self):
        a = self.zipfile_archive("a.zip", [
            ("same.txt", b"from a " * 10, zipfile.ZIP_STORED),
            ("other.txt", b"other", zipfile.ZIP_DEFLATED),
        ])
        b = self.info_zip("b.zip", {b"same.txt": b"from b " * 30})
        data_a, lines_a = list_records(a)
        data_b, lines_b = list_records(b)
        self.assertEqual((len(lines_a), len(lines_b)), (4, 2))
        r = self.extract("--to", self.dest, "--rows", "2,5-6", a, b)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        # Both local headers lie at offset 0 under the same name: only the
        # right file gives the right bytes.
        self.assert_extracted(r, self.expected(a, data_a, lines_a, {2})
                              + self.expected(b, data_b, lines_b, {1, 2}))

    def test_names_leading_out_are_refused(self):
        p = self.zipfile_archive("evil.zip", [
            ("good.txt", b"good", zipfile.ZIP_STORED),
            ("../evil", b"evil", zipfile.ZIP_STORED),
            ("x/../../../tab\tevil", b"evil", zipfile.ZIP_STORED),
        ])
        data, lines = list_records(p)
        self.assertEqual(lines[2][3], b"../evil")  # zipfile kept the name
        r = self.extract("--to", self.dest, "--all", p)
        self.assertEqual(r.returncode, 1)
        self.assert_extracted(r, self.expected(p, data, lines, {1, 2}))
        self.assertEqual(r.stderr.decode("utf-8").splitlines(), [
            f"zindrel-cli: line {n} of {p}: refused: the name '{shown}' would lead out of its folder"
            for n, shown in [(3, "../evil"), (4, "../evil"),
                             (5, r"x/../../../tab\tevil"), (6, r"x/../../../tab\tevil")]
        ])

    def test_names_are_written_as_the_list_shows_them(self):
        # Info-ZIP keeps these names byte for byte and leaves flag bit 11
        # unset, so the list reads them as code page 936.
        p = self.info_zip("gbk.zip", {
            b"\xd6\xd0\xce\xc4/\xb2\xe2\xca\xd4.txt": b"zh",  # 中文/测试.txt
            b"\x81\x5c\x81\x5c.xml": b"trail",                   # 乗乗.xml: both trail bytes are '\\'
            b"a\x80.txt": b"odd",                                 # 0x80 is no character there
        })
        data, lines = list_records(p)
        r = self.extract("--to", self.dest, p)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assert_extracted(r, self.expected(p, data, lines, range(1, len(lines) + 1)))
        found = set()
        for folder, _, files in os.walk(os.fsencode(self.dest)):
            for name in files:
                found.add(os.path.relpath(os.path.join(folder, name), os.fsencode(self.dest)).decode("utf-8"))
        shown = ["中文/", "中文/测试.txt", "乗乗.xml", "a\\x80.txt"]
        self.assertEqual(found, {f"gbk.zip/{n}{suffix}" for n in shown for suffix in ("-Root.Bin", ".Bin")})

    def test_failed_files_do_not_stop_the_others(self):
        first = self.plain_archive("first.zip")
        missing = self.path("missing.zip")
        notes = self.write("notes.txt", b"not an archive\n" * 20)
        central, _ = self.broken_archives()
        last = self.zipfile_archive("last.zip", [("last.txt", b"last", zipfile.ZIP_DEFLATED)])
        data_first, lines_first = list_records(first)
        # central.zip differs from base.zip only in its end record's count,
        # so its two real entries are where base.zip has them.
        _, lines_central = list_records(self.path("base.zip"))
        with open(central, "rb") as f:
            data_central = f.read()
        data_last, lines_last = list_records(last)

        r = self.extract("--to", self.dest, first, missing, notes, central, last)
        self.assertEqual(r.returncode, 1)
        every = range(1, 100)
        # The lines listed before central.zip's failure are extracted too.
        self.assert_extracted(r, self.expected(first, data_first, lines_first, every)
                              + self.expected(central, data_central, lines_central, every)
                              + self.expected(last, data_last, lines_last, every))
        errors = r.stderr.decode("utf-8").splitlines()
        self.assertEqual(len(errors), 3, errors)
        self.assertTrue(errors[0].startswith(f"zindrel-cli: {missing}: {LOAD_FAILED}"), errors[0])
        self.assertEqual(errors[1], f"zindrel-cli: {notes}: no lines listed (no-end-record): "
                                    "no end-of-central-directory record: not a ZIP file, or its end is lost")
        self.assertTrue(errors[2].startswith(f"zindrel-cli: {central}: {CENTRAL_FAILED}"), errors[2])

    def test_lines_beyond_the_list(self):
        p = self.plain_archive("plain.zip")
        data, lines = list_records(p)
        self.assertEqual(len(lines), 4)
        r = self.extract("--to", self.dest, "--rows", "30-40,3-5,20,18446744073709551615", p)
        self.assertEqual(r.returncode, 1)
        self.assert_extracted(r, self.expected(p, data, lines, {3, 4}))
        self.assertEqual(r.stderr.decode().splitlines(), [
            "zindrel-cli: line 5 does not exist: the files list 4 lines",
            "zindrel-cli: line 20 does not exist: the files list 4 lines",
            "zindrel-cli: lines 30-40 do not exist: the files list 4 lines",
            "zindrel-cli: line 18446744073709551615 does not exist: the files list 4 lines",
        ])

    def test_output_that_cannot_be_made(self):
        p = self.plain_archive("plain.zip")
        _, lines = list_records(p)
        # A file where the archive's folder would go: no line can be created.
        os.mkdir(self.dest)
        blocker = os.path.join(self.dest, "plain.zip")
        with open(blocker, "wb") as f:
            f.write(b"keep")
        r = self.extract("--to", self.dest, p)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        errors = r.stderr.decode().splitlines()
        self.assertEqual(len(errors), len(lines))
        for n, (line, (kind, _, _, name, flags)) in enumerate(zip(errors, lines), 1):
            out = os.fsdecode(output_path(self.dest, p, kind, name, flags))
            self.assertEqual(line, f"zindrel-cli: line {n} of {p}: cannot create {out}: Not a directory")
        with open(blocker, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        os.remove(blocker)
        os.rmdir(self.dest)

        # DIR itself is made when missing, but not its parents, and not over
        # a file; a folder that refuses writing is said once, before any
        # record. Root writes anywhere, so the refusing folder is tried as
        # nobody then.
        self.write("file", b"")
        refusing = self.path("refusing")
        os.mkdir(refusing, 0o555)
        os.chmod(self.dir, 0o755)
        nobody = {"user": 65534, "group": 65534, "extra_groups": []} if os.geteuid() == 0 else {}
        # The build may lie in a folder only its owner can enter (a clone in
        # `mktemp -d`), so nobody runs a copy of the program from DIR.
        nobody_cli = None
        if nobody:
            nobody_cli = self.path("zindrel-cli")
            shutil.copy(cli_support.CLI, nobody_cli)
            os.chmod(nobody_cli, 0o755)
        for dest, as_user, cli, message in [
                (self.path("file"), {}, None, "is not a folder"),
                (os.path.join(self.dest, "deeper"), {}, None, "cannot write into this folder: No such file or directory"),
                (refusing, nobody, nobody_cli, "cannot write into this folder: Permission denied")]:
            with self.subTest(dest=dest):
                r = self.extract("--to", dest, p, cli=cli, **as_user)
                self.assertEqual((r.returncode, r.stdout), (1, b""))
                self.assertEqual(r.stderr.decode().splitlines(), [f"zindrel-cli: {dest}: {message}"])
                self.assertFalse(os.path.exists(self.dest))
                self.assertEqual(os.listdir(refusing), [])

    def test_usage_errors_exit_2(self):
        ok = self.plain_archive("ok.zip")
        to = ["--to", self.dest]
        cases = [
            ("extract",), ("extract", ok), ("extract", "--to"), ("extract", "--to=", ok),
            ("extract", *to), ("extract", *to, "--bogus", ok), ("extract", *to, "--rows"),
            ("extract", *to, "--rows", "1", "--all", ok), ("extract", *to, "--all", "--rows=1", ok),
            *[("extract", *to, "--rows", bad, ok) for bad in
              ["", "0", "1,,2", "1,", "3-1", "0-2", "a", "1-", "-1", "1-2-3", " 1", "1 ,2", "+1",
               "18446744073709551616"]],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.extract(*args[1:])
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                assert_usage_error(self, r)
                self.assertFalse(os.path.exists(self.dest))
        # --help wins wherever it stands, even after a mistake.
        for args in [("--help",), ("--to", self.dest, "--bogus", "-h", ok), ("--rows", "0", "--help")]:
            with self.subTest(args=args):
                r = self.extract(*args)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertIn(b"zindrel-cli extract --to DIR", r.stdout)
                self.assertFalse(os.path.exists(self.dest))


if __name__ == "__main__":
    cli_support.main(__doc__, verbosity=2)
