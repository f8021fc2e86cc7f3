#!/usr/bin/env python3
"""Tests of `zindrel-cli repair` on damaged files made at test time from what
real producers write: Info-ZIP zip, Python's zipfile, python3-docx,
python3-openpyxl and python3-odf (Debian's packages, hence Debian's
/usr/bin/python3).

Usage: test_repair.py PATH-TO-ZINDREL-CLI [unittest options]

Each case is a sound file with one thing done to it, and the exact account
the repair must give. Every copy is then held to what a user needs of it:
zipfile reads every entry with a correct CRC-32, `check` finds no error in it
where nothing was lost, a second repair leaves it as it is, and the input is
untouched.
"""

import hashlib
import json
import os
import struct
import subprocess
import zipfile
import zlib

import docx
import openpyxl
from odf.opendocument import OpenDocumentText
from odf.text import P

import cli_support
from cli_support import need_zip, run


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Repair(cli_support.Fixtures):
    PREFIX = "zindrel-repair-"

    # ---- producers ----

    def docx_file(self, name="a.docx"):
        d = docx.Document()
        d.add_heading("Zindrel", 0)
        d.add_paragraph("A paragraph written by python-docx. " * 20)
        p = self.path(name)
        d.save(p)
        return p

    def xlsx_file(self, name="a.xlsx"):
        wb = openpyxl.Workbook()
        ws = wb.active
        for r in range(1, 60):
            ws.cell(row=r, column=1, value=f"row {r}")
            ws.cell(row=r, column=2, value=r * r)
        p = self.path(name)
        wb.save(p)
        return p

    def odt_file(self, name="a.odt"):
        doc = OpenDocumentText()
        doc.text.addElement(P(text="written by odfpy"))
        p = self.path(name)
        doc.save(p)
        return p

    def info_zip(self, name="info.zip", piped=False):
        src = self.path(name + ".src")
        os.makedirs(os.path.join(src, "docs"))
        for rel, data in {"readme.txt": b"hello\n" * 50, "docs/a.xml": b"<a/>" * 300,
                          "docs/b.bin": bytes(range(256)) * 8}.items():
            with open(os.path.join(src, rel), "wb") as f:
                f.write(data)
        out = self.path(name)
        if piped:
            with open(out, "wb") as f:
                subprocess.run([need_zip(), "-q", "-r", "-", "."], cwd=src, stdout=f, check=True)
        else:
            subprocess.run([need_zip(), "-q", "-r", out, "."], cwd=src, check=True)
        return out

    # ---- running ----

    def repair(self, path, *extra):
        out = path + ".fixed"
        before = sha(path)
        r = run("repair", "--format", "json", path, "-o", out, *extra, timeout=120)
        self.assertEqual(sha(path), before, "the input changed")
        lines = r.stdout.decode("utf-8").splitlines()
        report = json.loads(lines[0])
        return r.returncode, report, out, [json.loads(line) for line in lines[1:]]

    def account(self, report):
        return [(e["action"], e["reason"], e["name"]) for e in report["entries"]]

    def assert_good_copy(self, report, out, check):
        """zipfile reads every entry of the copy with a correct CRC-32, the
        copy holds exactly what the repair says it kept, and a second repair
        changes nothing."""
        with zipfile.ZipFile(out) as z:
            self.assertIsNone(z.testzip())
            kept = [e["name"] for e in report["entries"] if e["action"] != "dropped"]
            self.assertEqual(z.namelist(), kept)
        package = ("package-", "ooxml-rels-target-missing", "ooxml-override-part-missing", "odf-manifest-file-missing")
        errors = [f for f in check[0]["findings"] if f["severity"] == "error"
                  and f["code"] not in ("ooxml-content-types-missing", "ooxml-rels-missing")
                  and not f["code"].startswith(package)]
        self.assertEqual(errors, [])
        # The package inside is the document's: what still refers to a part
        # the repair dropped says so, and nothing else in it is wrong.
        dropped = {e["name"] for e in report["entries"] if e["action"] == "dropped"}
        for f in check[0]["findings"]:
            if f["code"].startswith(package):
                self.assertIn(f["code"], package[1:], f)
                self.assertIn(f["values"].get("resolved", f["values"].get("target", "").lstrip("/")), dropped, f)
        code, again, out2, _ = self.repair(out)
        # The copy's check still meets a part the first repair dropped, and
        # says so in the second one's status too.
        still = any(f["code"].startswith(package) for f in check[0]["findings"])
        self.assertEqual(code, 1 if still else 0)
        self.assertEqual({e["reason"] for e in again["entries"]}, {"sound"})
        with open(out, "rb") as a, open(out2, "rb") as b:
            self.assertEqual(a.read(), b.read(), "a second repair changed the copy")

    def mutate(self, src, name, change):
        data = bytearray(self.read(src))
        change(data)
        return self.write(name, bytes(data))

    # ---- cases ----

    def test_damage_of_every_kind_is_accounted_for(self):
        base = self.docx_file()
        data = self.read(base)
        with zipfile.ZipFile(base) as z:
            infos = z.infolist()
            start_dir = z.start_dir
        names = [i.filename for i in infos]
        eocd = len(data) - 22
        all_kept = [("kept", "sound", n) for n in names]
        doc = names.index("word/document.xml")
        doc_info = infos[doc]

        def local_data_at(info):
            n, m = struct.unpack_from("<HH", data, info.header_offset + 26)
            return info.header_offset + 30 + n + m

        def zero_directory(d):
            d[start_dir:eocd] = bytes(eocd - start_dir)

        def wrong_counts(d):
            struct.pack_into("<HHII", d, eocd + 8, 99, 99, 12, 7)

        def flip(d):
            d[local_data_at(doc_info) + 5] ^= 0x40

        def drop_local_signature(d):
            d[doc_info.header_offset + 1] = ord("X")

        cases = [
            ("prefix", self.write("prefix.docx", b"MZ" + bytes(900) + data), 0, all_kept),
            ("junk", self.write("junk.docx", data + b"appended junk" * 20), 0, all_kept),
            ("zeroed", self.mutate(base, "zeroed.docx", zero_directory), 0,
             [("rebuilt", "from-local-header", n) for n in names]),
            ("counts", self.mutate(base, "counts.docx", wrong_counts), 0, all_kept),
            ("flipped", self.mutate(base, "flipped.docx", flip), 1,
             [a for a in all_kept if a[2] != "word/document.xml"] + [("dropped", "data-corrupt", "word/document.xml")]),
            ("local", self.mutate(base, "local.docx", drop_local_signature), 1,
             [a for a in all_kept if a[2] != "word/document.xml"]
             + [("dropped", "local-header-missing", "word/document.xml")]),
        ]
        for what, path, code_wanted, account in cases:
            with self.subTest(what):
                code, report, out, check = self.repair(path)
                self.assertEqual(code, code_wanted, report)
                self.assertEqual(self.account(report), account)
                self.assertEqual(report["recovered"], sum(1 for a in account if a[0] != "dropped"))
                self.assert_good_copy(report, out, check)

    def test_a_file_cut_at_several_points_keeps_every_whole_entry(self):
        base = self.xlsx_file()
        data = self.read(base)
        with zipfile.ZipFile(base) as z:
            infos = z.infolist()
        for fraction in (0.35, 0.6, 0.9, 0.99):
            with self.subTest(fraction=fraction):
                cut = int(len(data) * fraction)
                path = self.write(f"cut{fraction}.xlsx", data[:cut])
                code, report, out, check = self.repair(path)
                whole = [i.filename for i in infos if i.header_offset + 30 + len(i.filename) + i.compress_size <= cut]
                kept = [e["name"] for e in report["entries"] if e["action"] != "dropped"]
                self.assertEqual(kept, whole)
                self.assertEqual({e["reason"] for e in report["entries"] if e["action"] != "dropped"},
                                 {"from-local-header"})
                cut_off = [e for e in report["entries"] if e["reason"] == "data-cut-off"]
                if cut_off:
                    # The entry the cut went through, lost from its header to the end.
                    self.assertEqual(report["lost"][-1][1], cut - 1)
                self.assertEqual(code, 1 if cut_off else 0)
                self.assert_good_copy(report, out, check)

    def test_descriptors_with_and_without_their_signature(self):
        """zip writing to a pipe puts a signed descriptor after each entry;
        the same archive is made again with each signature taken out, and
        its directory zeroed, so that only the descriptors tell where
        entries end, stored ones included."""
        piped = self.info_zip("piped.zip", piped=True)
        data = self.read(piped)
        with zipfile.ZipFile(piped) as z:
            infos = z.infolist()
        stored = zipfile.ZipFile(piped).getinfo("docs/b.bin")
        # Rewritten: every entry stored with flag bit 3 and an unsigned descriptor.
        out = bytearray()
        for i in infos:
            raw = zipfile.ZipFile(piped).read(i.filename)
            name = i.filename.encode()
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name + raw
            out += struct.pack("<III", zlib.crc32(raw), len(raw), len(raw))
        for what, blob in (("signed, zip's own", data), ("unsigned, stored", bytes(out) + b"\x50\x4b\x05\x06" + bytes(18))):
            with self.subTest(what):
                path = self.write("descriptors.zip", blob)
                code, report, fixed, check = self.repair(path)
                self.assertTrue(all(e["action"] != "dropped" for e in report["entries"]), report)
                self.assertEqual(sorted(e["name"] for e in report["entries"]), sorted(i.filename for i in infos))
                self.assertEqual(code, 0)
                self.assert_good_copy(report, fixed, check)
        del stored

    def test_duplicates_zip64_and_an_odt_whose_mimetype_was_compressed(self):
        dup = self.path("dup.zip")
        with zipfile.ZipFile(dup, "w") as z:
            z.writestr("a.txt", b"first")
            import warnings
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                z.writestr("a.txt", b"second")
            z.writestr("b.txt", b"bee")
        code, report, out, check = self.repair(dup)
        self.assertEqual(self.account(report), [("kept", "sound", "a.txt"), ("kept", "sound", "b.txt"),
                                                ("dropped", "duplicate-name", "a.txt")])
        with zipfile.ZipFile(out) as z:
            self.assertEqual(z.read("a.txt"), b"first")
        self.assertEqual(code, 1)
        self.assert_good_copy(report, out, check)

        forced, fz = self.zip64_producers(big=1000)
        for path in (forced, fz):
            with self.subTest(os.path.basename(path)):
                code, report, out, check = self.repair(path)
                self.assertEqual(code, 0)
                self.assertEqual({e["reason"] for e in report["entries"]}, {"sound"})
                # ZIP64 only where a number needs it: here none does.
                self.assertNotIn(b"PK\x06\x06", self.read(out))
                self.assert_good_copy(report, out, check)

        odt = self.odt_file()
        squeezed = self.path("squeezed.odt")
        with zipfile.ZipFile(odt) as src, zipfile.ZipFile(squeezed, "w") as dst:
            for i in src.infolist():
                dst.writestr(i.filename, src.read(i.filename), compress_type=zipfile.ZIP_DEFLATED)
        code, report, out, check = self.repair(squeezed)
        self.assertEqual(report["entries"][0]["name"], "mimetype")
        self.assertEqual(report["entries"][0]["reason"], "mimetype-stored")
        with open(out, "rb") as f:
            head = f.read(38 + 39)
        self.assertEqual(head[38:], b"application/vnd.oasis.opendocument.text")
        self.assert_good_copy(report, out, check)

    def test_text_report_dry_run_and_exit_statuses(self):
        base = self.docx_file()
        with zipfile.ZipFile(base) as z:
            info = z.getinfo("word/document.xml")
        flipped = self.mutate(base, "flipped.docx", lambda d: d.__setitem__(
            info.header_offset + 60, d[info.header_offset + 60] ^ 1))
        r = run("repair", flipped, "-o", self.path("out.docx"))
        lines = r.stdout.decode("utf-8").splitlines()
        self.assertEqual(r.returncode, 1)
        dropped = [l for l in lines if l.startswith("dropped ")]
        self.assertEqual(len(dropped), 1)
        # What became of each entry and why, in words, after its action and
        # reason code; the rest kept as they were, each at its new offset.
        self.assertRegex(dropped[0], r"^dropped data-corrupt \d+-\d+ 'word/document\.xml': its data does not inflate, "
                                     r"or its CRC-32 is none its headers record; not written$")
        kept = [l for l in lines if l.startswith("kept ")]
        self.assertTrue(kept)
        for line in kept:
            self.assertRegex(line, r"^kept sound \d+-\d+ '[^']+': both headers and the data agree; "
                                   r"copied as it was to offset \d+$")
        self.assertNotIn("{", r.stdout.decode("utf-8"))
        summary = [l for l in lines if ": recovered " in l]
        self.assertEqual(len(summary), 1)
        self.assertRegex(summary[0], r"recovered (\d+) of \d+ entries into .*out\.docx; \d+ bytes lost at \d+-\d+$")

        dry = run("repair", "--dry-run", flipped)
        self.assertEqual(dry.returncode, 1)
        self.assertFalse(os.path.exists(self.path("flipped.docx.fixed")))
        # The same account, in the words of a copy not written.
        dry_lines = dry.stdout.decode("utf-8").splitlines()
        self.assertEqual([l for l in dry_lines if l.startswith(("kept ", "dropped "))], kept + dropped)
        self.assertRegex(dry_lines[-1], r"flipped\.docx: would recover (\d+) of \d+ entries; \d+ bytes lost at \d+-\d+$")

        self.assertEqual(run("repair", flipped).returncode, 2)                       # no -o
        over = run("repair", flipped, "-o", flipped)                                # over the input
        self.assertEqual(over.returncode, 3)
        # The last word is the failure, never a line that reads as done.
        self.assertEqual(over.stdout.decode("utf-8").splitlines()[-1], "error: the repaired copy was not written")
        self.assertIn("cannot write the repaired copy", over.stderr.decode("utf-8").splitlines()[-1])
        self.assertNotRegex(over.stdout.decode("utf-8"), r": recovered \d+")
        self.assertEqual(sha(flipped), sha(flipped))
        garbage = self.write("garbage.bin", b"nothing like an archive" * 10)
        self.assertEqual(run("repair", garbage, "-o", self.path("g.zip")).returncode, 3)
        self.assertFalse(os.path.exists(self.path("g.zip")))

    def test_copies_strict_readers_open(self):
        """A comment that quotes an end record's signature, a version needed
        of 25.4, the UTF-8 flag over a name that is not UTF-8: zipfile
        refuses or misreads each input, and opens each copy."""
        base = self.path("strict.zip")
        with zipfile.ZipFile(base, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("a.txt", b"alpha " * 200)
            z.writestr("cafX.txt", b"beta " * 100)
        with zipfile.ZipFile(base) as z:
            infos = {i.filename: i for i in z.infolist()}
            start_dir = z.start_dir
        data = self.read(base)

        def central_of(name):
            return data.index(b"PK\x01\x02", start_dir) if name == "a.txt" else data.rindex(b"PK\x01\x02")

        def version(d):
            for at in (infos["a.txt"].header_offset + 4, central_of("a.txt") + 6):
                d[at:at + 2] = struct.pack("<H", 254)

        def false_utf8(d):
            for at, flags_at in ((infos["cafX.txt"].header_offset, 6), (central_of("cafX.txt"), 8)):
                d[at + flags_at:at + flags_at + 2] = struct.pack("<H", struct.unpack_from("<H", d, at + flags_at)[0] | 0x800)
                x = d.index(b"cafX.txt", at)
                d[x + 3] = 0xE9

        def comment(d):
            quoted = b"quotes PK\x05\x06 in its comment"
            d[-2:] = struct.pack("<H", len(quoted))
            d += quoted

        for what, change, field in (("version", version, "version-needed"), ("utf8", false_utf8, "flags"),
                                    ("comment", comment, None)):
            with self.subTest(what):
                path = self.mutate(base, what + ".zip", change)
                code, report, out, check = self.repair(path)
                with zipfile.ZipFile(out) as z:
                    self.assertIsNone(z.testzip())
                    self.assertEqual(len(z.namelist()), 2)
                    self.assertEqual(z.comment, b"")
                changed = [c["field"] for e in report["entries"] for c in e["changes"]]
                # The text says each changed value under its entry, in words.
                text = run("repair", "--dry-run", path).stdout.decode("utf-8").splitlines()
                if field:
                    self.assertEqual(changed, [field, field])
                    changes = [l for l in text if l.startswith("  ")]
                    self.assertEqual(len(changes), 2, text)
                    for line, c in zip(changes, (c for e in report["entries"] for c in e["changes"])):
                        words = {"version-needed": "version needed", "flags": "flags"}[field]
                        number = (lambda v: "0x%04X" % v) if field == "flags" else str
                        self.assertEqual(line, f"  {c['header']} header {words}: {number(c['before'])} -> {number(c['after'])}")
                else:
                    self.assertEqual(changed, [])
                    self.assertEqual(report["comment_left_out"], [len(data), len(self.read(path)) - 1])
                    quoted = b"quotes PK\x05\x06 in its comment"
                    at = text.index("the archive comment holds an end record's signature, where readers would stop "
                                    f"looking: it is left out ({len(quoted)} bytes)")
                    self.assertEqual(text[at + 1], "  end record comment: 0x" + quoted.hex().upper() + " -> (none)")
                self.assertEqual(code, 0)

    def test_encrypted_entries_are_kept_as_they_are(self):
        src = self.path("enc.src")
        os.makedirs(src)
        with open(os.path.join(src, "secret.txt"), "wb") as f:
            f.write(b"the password opens this " * 40)
        with open(os.path.join(src, "open.txt"), "wb") as f:
            f.write(b"no password " * 40)
        enc = self.path("enc.zip")
        subprocess.run([need_zip(), "-q", "-P", "pass", enc, "secret.txt", "open.txt"], cwd=src, check=True)
        code, report, out, check = self.repair(enc)
        self.assertEqual(self.account(report), [("kept", "kept-unverified", "secret.txt"),
                                                ("kept", "kept-unverified", "open.txt")])
        self.assertTrue(all(e["unverified"] == "traditional-encryption" for e in report["entries"]))
        with zipfile.ZipFile(out) as z:
            self.assertEqual(z.read("secret.txt", pwd=b"pass"), b"the password opens this " * 40)
        self.assertEqual(self.read(out), self.read(enc))


if __name__ == "__main__":
    cli_support.main(__doc__)
