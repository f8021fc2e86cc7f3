#!/usr/bin/env python3
"""Tests of `zindrel-cli diff` on pairs written at test time by real
producers: Python's zipfile, Info-ZIP zip, python3-docx, python3-openpyxl
and python3-odf (Debian's packages, hence Debian's /usr/bin/python3).

Usage: test_diff.py PATH-TO-ZINDREL-CLI [unittest options]

Each pair differs in one known way, made by the test; what diff must say
is worked out from that edit and from zipfile's reading of the two files,
never from the command line's own output.
"""

import datetime
import io
import json
import os
import re
import shutil
import struct
import subprocess
import zipfile

import docx
import openpyxl
from odf.opendocument import OpenDocumentText
from odf.text import P

import cli_support
from cli_support import need_zip, run

PROFILES = ["timestamps", "order", "compression", "rsid", "extra"]


def diff_json(*args):
    """Exit code and the one JSON object diff prints."""
    r = run("diff", "--format", "json", *args, timeout=120)
    out = r.stdout.decode("utf-8")
    return r.returncode, (json.loads(out) if out.strip() else None), r.stderr.decode("utf-8")


def rezip(src, dst, *, order=None, date_time=None, rename=None, drop=(), replace=None):
    """The entries of src written again by zipfile: in another order, with
    other times, renamed, some left out or with new bytes."""
    rename = rename or {}
    replace = replace or {}
    with zipfile.ZipFile(src) as z:
        infos = z.infolist()
        if order:
            infos = [infos[i] for i in order]
        with zipfile.ZipFile(dst, "w") as w:
            for i in infos:
                if i.filename in drop:
                    continue
                n = zipfile.ZipInfo(rename.get(i.filename, i.filename), date_time=date_time or i.date_time)
                n.compress_type = i.compress_type
                n.external_attr = i.external_attr
                n.create_system = i.create_system
                w.writestr(n, replace.get(i.filename, z.read(i.filename)))
    return dst


def by_entry(result, name):
    return [d for d in result["differences"] if d["entry"] and name in (d["entry"]["a"], d["entry"]["b"])]


class Fixtures(cli_support.Fixtures):
    PREFIX = "zindrel-diff-"

    def document(self, name, paragraphs):
        d = docx.Document()
        for text in paragraphs:
            d.add_paragraph(text)
        d.core_properties.created = datetime.datetime(2020, 1, 1)
        d.core_properties.modified = datetime.datetime(2020, 1, 1)
        # One time for every entry, so only what a test changes differs.
        return rezip_in_place(self, d, name)

    def workbook(self, name, value):
        wb = openpyxl.Workbook()
        ws = wb.active
        ws["A1"], ws["B1"], ws["A2"], ws["B2"] = "item", "amount", "apples", value
        wb.properties.created = wb.properties.modified = datetime.datetime(2020, 1, 1)
        p = self.path(name)
        wb.save(p)
        return p


def rezip_in_place(fx, document, name):
    buf = io.BytesIO()
    document.save(buf)
    src = fx.write(name + ".src", buf.getvalue())
    return rezip(src, fx.path(name), date_time=(2020, 1, 1, 0, 0, 0))


class Profiles(Fixtures):
    def test_other_timestamps_are_identical_under_timestamps_with_the_count(self):
        a = self.document("a.docx", ["Hello world."])
        b = rezip(a, self.path("b.docx"), date_time=(2011, 7, 9, 13, 14, 16))
        with zipfile.ZipFile(a) as z:
            entries = len(z.infolist())
        # Every entry has another time and another date, in both headers.
        expected = 4 * entries

        code, result, _ = diff_json(a, b)
        self.assertEqual(code, 1)
        self.assertFalse(result["identical"])
        self.assertEqual(sum(result["counts"].values()), expected)
        self.assertTrue(all(d["profiles"] == ["timestamps"] for d in result["differences"]))

        code, result, _ = diff_json("--ignore", "timestamps", a, b)
        self.assertEqual(code, 0)
        self.assertTrue(result["identical"])
        self.assertEqual(result["hidden"]["timestamps"], expected)
        self.assertEqual(result["differences"], [])
        r = run("diff", "--ignore", "timestamps", a, b)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines()[-1], f"identical, ignoring: {expected} timestamps")

    def test_swapped_entries_are_identical_under_order(self):
        a = self.document("a.docx", ["Hello world."])
        with zipfile.ZipFile(a) as z:
            n = len(z.infolist())
        b = rezip(a, self.path("b.docx"), order=[n - 1] + list(range(n - 1)))
        code, result, _ = diff_json(a, b)
        self.assertEqual(code, 1)
        kinds = {d["kind"] for d in result["differences"]}
        self.assertEqual(kinds, {"entry-order"})
        with zipfile.ZipFile(a) as z:
            moved = z.infolist()[n - 1].filename
        # The last entry moved to the front: it, not the others, moved.
        self.assertEqual({d["entry"]["a"] for d in result["differences"]}, {moved})
        code, result, _ = diff_json("--ignore", "order", a, b)
        self.assertEqual(code, 0)
        self.assertEqual(result["hidden"]["order"], 2)  # in the directory and among the local headers

    def test_compression_levels_from_info_zip_are_identical_under_compression(self):
        src = self.path("tree")
        os.makedirs(os.path.join(src, "word"))
        with open(os.path.join(src, "word", "document.xml"), "w") as f:
            f.write("<w:document>" + "".join(f"<w:p>paragraph {i}</w:p>" for i in range(2000)) + "</w:document>")
        fast, best = self.path("fast.zip"), self.path("best.zip")
        subprocess.run([need_zip(), "-q", "-X", "-1", "-r", fast, "word"], cwd=src, check=True)
        subprocess.run([need_zip(), "-q", "-X", "-9", "-r", best, "word"], cwd=src, check=True)
        code, result, _ = diff_json(fast, best)
        self.assertEqual(code, 1)
        fields = {(d["record"], d["field"]) for d in result["differences"]}
        self.assertIn(("central", "compressed-size"), fields)
        self.assertIn(("local", "flags"), fields)
        self.assertTrue(all("compression" in d["profiles"] for d in result["differences"]), result["differences"])
        code, result, _ = diff_json("--ignore", "compression", fast, best)
        self.assertEqual(code, 0, result)
        self.assertGreater(result["hidden"]["compression"], 0)

    def test_info_zip_extra_fields_against_zipfile_are_hidden_by_extra(self):
        src = self.path("tree")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(b"alpha\n" * 50)
        infozip = self.path("infozip.zip")
        subprocess.run([need_zip(), "-q", "-0", infozip, "a.txt"], cwd=src, check=True)
        plain = rezip(infozip, self.path("plain.zip"))
        code, result, _ = diff_json("--layer", "records", infozip, plain)
        self.assertEqual(code, 1)
        blocks = {d["block"] for d in result["differences"] if d["kind"] == "extra-block-only-in-a"}
        self.assertIn("0x5455", blocks)  # Info-ZIP's extended timestamp
        code, result, _ = diff_json("--layer", "records", "--ignore", "extra,timestamps", infozip, plain)
        # zipfile writes another "version made by"; that is no noise.
        left = {(d["record"], d["field"]) for d in result["differences"]}
        self.assertTrue(left <= {("central", "version-made-by"), ("central", "version-needed"), ("local", "version-needed")}, left)


class Layers(Fixtures):
    def test_a_changed_word_is_one_content_difference_with_its_element_path(self):
        a = self.document("a.docx", ["First paragraph.", "The quick brown fox."])
        b = self.document("b.docx", ["First paragraph.", "The quick brown cat."])
        code, result, _ = diff_json("--layer", "content", a, b)
        self.assertEqual(code, 1)
        self.assertEqual(len(result["differences"]), 1, result["differences"])
        d = result["differences"][0]
        self.assertEqual(d["kind"], "xml-text")
        self.assertEqual(d["entry"]["a"], "word/document.xml")
        self.assertEqual(d["a"]["path"], "/w:document/w:body[1]/w:p[2]/w:r[1]/w:t[1]")
        self.assertEqual(d["a"]["value"], "The quick brown fox.")
        self.assertEqual(d["b"]["value"], "The quick brown cat.")
        self.assertEqual(d["first_difference"], len("The quick brown "))
        self.assertIsInstance(d["a"]["line"], int)

        # The text output: grouped by entry, then by layer, both values.
        r = run("diff", "--layer", "content", a, b)
        lines = r.stdout.decode().splitlines()
        at = len("The quick brown ")
        self.assertEqual(lines[2:5], ["word/document.xml", "  content",
                                      f"    XML text, first differing at character {at} (byte {at})"])
        self.assertTrue(lines[5].startswith('      A: "The quick brown fox." at /w:document/w:body[1]/w:p[2]'), lines[5])
        self.assertTrue(lines[6].startswith('      B: "The quick brown cat."'), lines[6])
        self.assertEqual(lines[-1], "1 difference (1 in content) on the content layer")

    def test_changed_words_are_counted_in_characters(self):
        # (text of A, text of B, characters before the first difference,
        #  the changed words of A and of B as (start, length) in characters)
        cases = [
            ("The quick brown fox.", "The quick brown cat.", 16, (16, 3), (16, 3)),
            ("A wor1d apart", "A world apart", 5, (2, 5), (2, 5)),
            ("第一段：你好世界。", "第一段：你好天界。", 6, (6, 1), (6, 1)),
            ("价格：100元", "价格：1000元", 6, (3, 3), (3, 4)),
            ("Hello", "Hello there", 5, None, (5, 6)),
        ]
        for text_a, text_b, first, changed_a, changed_b in cases:
            with self.subTest(a=text_a, b=text_b):
                a = self.document("a.docx", [text_a])
                b = self.document("b.docx", [text_b])
                code, result, _ = diff_json("--layer", "content", a, b)
                self.assertEqual(code, 1)
                (d,) = [d for d in result["differences"] if d["kind"] == "xml-text"]
                self.assertEqual(d["first_difference"], len(text_a[:first].encode("utf-8")))
                self.assertEqual(d["first_difference_chars"], first)
                for side, changed, text in (("a", changed_a, text_a), ("b", changed_b, text_b)):
                    got = d[side].get("changed")
                    self.assertEqual(None if got is None else (got["start"], got["length"]), changed)
                    if changed is not None:
                        word = text[changed[0]:changed[0] + changed[1]]
                        self.assertEqual(d[side]["value"][changed[0]:changed[0] + changed[1]], word)

    def test_attributes_reordered_and_prefixes_renamed_are_identical(self):
        a = self.document("a.docx", ["Styled text."])
        with zipfile.ZipFile(a) as z:
            xml = z.read("word/document.xml").decode("utf-8")
        renamed = xml.replace("w:", "q:").replace("xmlns:w=", "xmlns:q=")
        # Every start tag's attributes in the opposite order.
        renamed = re.sub(r"<([\w:]+)((?:\s+[\w:]+=\"[^\"]*\")+)(\s*/?)>",
                         lambda m: "<" + m.group(1) + "".join(" " + x for x in reversed(re.findall(r"[\w:]+=\"[^\"]*\"", m.group(2)))) + m.group(3) + ">",
                         renamed)
        self.assertNotEqual(renamed, xml)
        b = rezip(a, self.path("b.docx"), replace={"word/document.xml": renamed.encode("utf-8")})
        code, result, _ = diff_json("--layer", "content", a, b)
        self.assertEqual((code, result["differences"]), (0, []))
        # The bytes did change: the records say so.
        code, _, _ = diff_json("--layer", "records", a, b)
        self.assertEqual(code, 1)

    def test_a_relationship_with_a_new_id_but_the_same_target_is_identical_on_parts(self):
        a = self.document("a.docx", ["Text."])
        with zipfile.ZipFile(a) as z:
            rels = z.read("word/_rels/document.xml.rels").decode("utf-8")
        ids = re.findall(r'Id="(rId\d+)"', rels)
        self.assertTrue(ids)
        b = rezip(a, self.path("b.docx"), replace={"word/_rels/document.xml.rels": rels.replace(f'Id="{ids[0]}"', 'Id="rId999"').encode()})
        code, result, _ = diff_json("--layer", "parts", a, b)
        self.assertEqual((code, result["differences"]), (0, []))
        code, result, _ = diff_json("--layer", "content", a, b)
        self.assertEqual(code, 1)
        self.assertEqual([(d["kind"], d["field"]) for d in result["differences"]], [("xml-attribute", "Id")])

    def test_a_part_missing(self):
        a = self.document("a.docx", ["Text."])
        b = rezip(a, self.path("b.docx"), drop=("docProps/app.xml",))
        code, result, _ = diff_json(a, b)
        self.assertEqual(code, 1)
        app = by_entry(result, "docProps/app.xml")
        self.assertEqual(sorted(d["kind"] for d in app), ["entry-only-in-a", "part-only-in-a"])
        self.assertEqual(app[0]["entry"]["match"], "a-only")

    def test_entries_renamed_in_case_only_are_the_same_parts(self):
        a = self.document("a.docx", ["Text."])
        b = rezip(a, self.path("b.docx"), rename={"word/styles.xml": "word/Styles.xml"})
        code, result, _ = diff_json(a, b)
        self.assertEqual(code, 1)
        styles = by_entry(result, "word/styles.xml")
        self.assertEqual(styles[0]["entry"], {"a": "word/styles.xml", "b": "word/Styles.xml", "match": "case"})
        self.assertEqual({(d["layer"], d["record"], d["field"]) for d in styles},
                         {("records", "central", "name"), ("records", "local", "name")})
        # Office part names ignore case: nothing on the parts layer.
        self.assertEqual(result["counts"]["parts"], 0)

    def test_two_workbooks_with_one_cell_changed(self):
        a = self.workbook("a.xlsx", 41)
        b = self.workbook("b.xlsx", 42)
        code, result, _ = diff_json("--ignore", "timestamps,compression", a, b)
        self.assertEqual(code, 1)
        content = [d for d in result["differences"] if d["layer"] == "content"]
        self.assertEqual(len(content), 1, result["differences"])
        self.assertEqual(content[0]["entry"]["a"], "xl/worksheets/sheet1.xml")
        self.assertEqual(content[0]["a"]["path"], "/worksheet/sheetData[1]/row[2]/c[2]/v[1]")
        self.assertEqual((content[0]["a"]["value"], content[0]["b"]["value"]), ("41", "42"))
        # The records show the new CRC-32 of that part, and nothing else.
        others = {d["entry"]["a"] for d in result["differences"]}
        self.assertEqual(others, {"xl/worksheets/sheet1.xml"})

    def test_opendocument_text_changed(self):
        paths = []
        for name, text in (("a.odt", "Bonjour"), ("b.odt", "Bonsoir")):
            doc = OpenDocumentText()
            doc.text.addElement(P(text=text))
            p = self.path(name)
            doc.save(p)
            paths.append(p)
        code, result, _ = diff_json("--layer", "content", "--ignore", "timestamps", *paths)
        self.assertEqual(code, 1)
        texts = [d for d in result["differences"] if d["entry"]["a"] == "content.xml"]
        self.assertEqual(len(texts), 1, result["differences"])
        self.assertEqual((texts[0]["a"]["value"], texts[0]["b"]["value"]), ("Bonjour", "Bonsoir"))


class Damaged(Fixtures):
    def test_a_stub_in_front_compares_entry_by_entry(self):
        a = self.document("a.docx", ["Text."])
        b = self.write("b.docx", b"MZ" + bytes(4094) + self.read(a))
        code, result, _ = diff_json(a, b)
        self.assertEqual(code, 1)
        self.assertEqual({d["entry"]["match"] for d in result["differences"] if d["entry"]}, set())
        prefix = [d for d in result["differences"] if d["kind"] == "gap"]
        self.assertEqual([(p["field"], p["a"]["value"], p["b"]["value"]) for p in prefix], [("prefix", 0, 4096)])
        codes = {d["b"]["value"]["code"] for d in result["differences"] if d["kind"] == "finding-only-in-b"}
        self.assertIn("offsets-shifted", codes)
        kinds = {d["kind"] for d in result["differences"]}
        self.assertEqual(kinds, {"gap", "finding-only-in-b"})

    def test_a_cut_off_end_is_compared_not_refused(self):
        a = self.document("a.docx", ["Text."])
        data = self.read(a)
        b = self.write("b.docx", data[:-12])
        code, result, err = diff_json(a, b)
        self.assertEqual(code, 1, err)
        kinds = {d["kind"] for d in result["differences"]}
        # B's entries are there; its scan could not list them.
        self.assertNotIn("entry-only-in-a", kinds)
        self.assertNotIn("part-only-in-a", kinds)
        self.assertIn("entry-unlisted-in-b", kinds)


class Usage(Fixtures):
    def test_trouble_is_status_2(self):
        a = self.write("a.zip", b"")
        for args in (["diff", a], ["diff", "--ignore", "colour", a, a], ["diff", "--layer", "bytes", a, a],
                     ["diff", "--format", "xml", a, a], ["diff", a, self.path("missing.zip")]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.startswith(b"zindrel-cli: "), r.stderr)

    def test_json_is_one_object_with_every_profile_counted(self):
        a = self.document("a.docx", ["One."])
        code, result, _ = diff_json(a, a)
        self.assertEqual(code, 0)
        self.assertEqual(list(result["hidden"]), PROFILES)
        self.assertEqual(result["layers"], ["records", "parts", "content"])
        self.assertEqual(result["outcomes"], {"a": "ok", "b": "ok"})


if __name__ == "__main__":
    cli_support.main(__doc__)
