#!/usr/bin/env python3
"""Tests of scan and check --nested: packages inside packages, made at test
time by python3-docx, python3-openpyxl and Python's zipfile (Debian's
packages, hence Debian's /usr/bin/python3).

Usage: test_nested.py PATH-TO-ZINDREL-CLI [unittest options]
"""

import io
import os
import zipfile

import docx
import openpyxl

import cli_support
from cli_support import json_lines, run


def workbook():
    wb = openpyxl.Workbook()
    wb.active["A1"] = "embedded"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def nest(levels):
    """A ZIP file holding a ZIP file, `levels` deep, the innermost with a text."""
    data = b""
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w") as z:
        z.writestr("deep.txt", b"at the bottom")
    data = inner.getvalue()
    for k in range(levels):
        outer = io.BytesIO()
        with zipfile.ZipFile(outer, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(f"level{k}.zip", data)
        data = outer.getvalue()
    return data


class Nested(cli_support.Fixtures):
    PREFIX = "zindrel-nested-"

    def document_with_workbook(self):
        """A document written by python-docx with a workbook written by
        openpyxl added where Word embeds one."""
        plain = self.path("plain.docx")
        d = docx.Document()
        d.add_paragraph("a document with a workbook inside")
        d.save(plain)
        path = self.path("outer.docx")
        with zipfile.ZipFile(plain) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for info in src.infolist():
                data = src.read(info)
                if info.filename == "[Content_Types].xml":
                    # Every part has a content type, as Word gives an embedding.
                    data = data.replace(b"</Types>", b'<Default Extension="xlsx" ContentType='
                                        b'"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"/></Types>')
                z.writestr(info, data)
            z.writestr("word/embeddings/x.xlsx", workbook())
        return path

    def test_an_embedded_workbook_is_analysed_as_a_file_of_its_own(self):
        path = self.document_with_workbook()
        inner = path + "!/word/embeddings/x.xlsx"
        before = sorted(os.listdir(self.dir))

        status, files, err = json_lines("check", "--nested", "--format", "json", path)
        self.assertEqual(status, 0, err)
        self.assertEqual([f["path"] for f in files], [path, inner])
        self.assertEqual(files[1]["outcome"], "ok")

        status, lists, err = json_lines("scan", "--nested", "--format", "json", path)
        self.assertEqual(status, 0, err)
        self.assertEqual([f["path"] for f in lists], [path, inner])
        with zipfile.ZipFile(io.BytesIO(workbook())) as z:
            names = set(z.namelist())
        listed = {r["cells"][19] for r in lists[1]["rows"] if r["cells"][0] == "504B0102"}
        self.assertEqual(listed, names)

        # Without --nested the workbook is an entry like any other.
        status, files, err = json_lines("check", "--format", "json", path)
        self.assertEqual([f["path"] for f in files], [path])
        # Nothing was written beside the file.
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_depth_and_size_are_bounded(self):
        path = self.write("deep.zip", nest(4))
        names = [path, path + "!/level3.zip", path + "!/level3.zip!/level2.zip",
                 path + "!/level3.zip!/level2.zip!/level1.zip",
                 path + "!/level3.zip!/level2.zip!/level1.zip!/level0.zip"]
        # (options, files checked, the file said not analysed)
        cases = [
            (["--nested"], names[:4], names[4]),
            (["--nested-depth", "1"], names[:2], names[2]),
            (["--nested-depth=4"], names, None),
            (["--nested-depth", "0"], names[:1], names[1]),
        ]
        for options, checked, refused in cases:
            with self.subTest(options=options):
                status, files, err = json_lines("check", *options, "--format", "json", path)
                self.assertEqual(status, 0, err)
                self.assertEqual([f["path"] for f in files], checked)
                if refused is None:
                    self.assertEqual(err, "")
                else:
                    self.assertIn(refused + ": not analysed", err)
                    self.assertNotIn(refused + "!/", err)

        # The bytes decoded for inner files, all together: the first inner
        # file fits, the one inside it does not and is not read.
        with zipfile.ZipFile(path) as z:
            first = len(z.read("level3.zip"))
        status, files, err = json_lines("check", "--nested-bytes", str(first + 10), "--format", "json", path)
        self.assertEqual(status, 1)
        self.assertEqual(files[1]["outcome"], "ok")
        self.assertEqual(files[2]["path"], names[2])
        self.assertNotEqual(files[2]["outcome"], "ok")
        self.assertIn(f"more than {first + 10} bytes", err)

    def test_a_name_the_descent_printed_can_be_given_back_to_every_command(self):
        path = self.write("deep.zip", nest(2))
        inner = path + "!/level1.zip"
        innermost = inner + "!/level0.zip"
        with zipfile.ZipFile(path) as z:
            inner_bytes = z.read("level1.zip")
        with zipfile.ZipFile(io.BytesIO(inner_bytes)) as z:
            innermost_bytes = z.read("level0.zip")
        out = self.path("out")
        os.mkdir(out)
        # (arguments, what stdout must hold)
        cases = [
            (["cat", inner, "level0.zip"], innermost_bytes),
            (["cat", innermost, "deep.txt"], b"at the bottom"),
            (["inspect", innermost, "--line", "1"], b"central directory header, bytes 51 to 104"),
            (["check", "-j2", innermost, path], b"0 errors"),
            (["diff", inner, inner], b"identical"),
            (["scan", "-j2", "--format", "csv", innermost, path], b"deep.txt"),
            (["extract", "--to", out, "--all", innermost], b""),
        ]
        for args, expected in cases:
            with self.subTest(args=args[0]):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(expected, r.stdout)
        with open(os.path.join(out, "level0.zip", "deep.txt.Bin"), "rb") as f:
            self.assertTrue(f.read().endswith(b"at the bottom"))

        # An entry that is not there, or not a ZIP file, is a file that
        # cannot be read; nothing else is tried.
        for name in (path + "!/nothing.zip", innermost + "!/deep.txt"):
            with self.subTest(name=name):
                r = run("check", name)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"load-failed", r.stdout)

    def test_a_file_whose_own_name_holds_the_separator_is_read_as_that_file(self):
        path = self.write("a.zip", nest(1))
        os.mkdir(self.path("a.zip!"))
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w") as z:
            z.writestr("deep.txt", b"the file itself")
        own = self.write("a.zip!/level0.zip", data.getvalue())
        # Both a.zip's entry and the file of that name exist: the file wins.
        r = run("cat", own, "deep.txt")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"the file itself")
        self.assertEqual(own, path + "!/level0.zip")

    def test_bad_values_are_usage_errors(self):
        path = self.write("deep.zip", nest(1))
        for command in ("scan", "check"):
            for bad in (["--nested-depth"], ["--nested-depth", "x"], ["--nested-bytes", "-1"]):
                with self.subTest(command=command, bad=bad):
                    r = run(command, *bad, path)
                    self.assertEqual(r.returncode, 2)
                    self.assertIn(b"needs a number", r.stderr)


if __name__ == "__main__":
    cli_support.main(__doc__)
