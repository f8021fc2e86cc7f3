#!/usr/bin/env python3
"""Tests of scan, check and extract over folders: what a walk takes and
what it says it left out, files analysed side by side giving the very bytes
of one at a time, the summary of a run and of JSON lines read back, the
progress line on a terminal, and extract's layout below a folder.

Usage: test_folders.py PATH-TO-ZINDREL-CLI [unittest options]

Fixtures are written at test time by Python's zipfile and python3-docx;
what a summary must count is worked out from check's own per-file lines
(which other tests hold to the bytes), never from the summary itself.
"""

import collections
import io
import json
import os
import select
import subprocess
import tty
import zipfile

import docx

import cli_support
from cli_support import need_zip, run


def make_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    """path may be bytes, for names that are no UTF-8."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    with open(path, "wb") as f:
        f.write(buffer.getvalue())
    return path


def damage_stored_data(path, marker):
    """Flips one byte of a stored entry's data: its CRC-32 no longer agrees."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(marker)
    assert at > 0, marker
    data[at] ^= 0x20
    with open(path, "wb") as f:
        f.write(bytes(data))


def stderr_lines(r):
    return r.stderr.decode("utf-8").splitlines()


class Tree(cli_support.Fixtures):
    """A tree with one of each thing a walk meets:

    tree/a/x.docx          a document (python3-docx)
    tree/b/x.docx          another of the same name
    tree/b/deep/c.zip      two levels down
    tree/b/loop -> ..      a link back up
    tree/link.zip -> a/x.docx
    tree/pipe              a FIFO
    tree/notes.txt         no ZIP file
    tree/renamed.txt       a document under another name
    tree/setup.exe         bytes before the archive (a self-extractor)
    """

    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        for sub in ("a", "b/deep"):
            os.makedirs(os.path.join(self.tree, sub))
        document = docx.Document()
        document.add_paragraph("folder walk")
        document.save(self.t("a/x.docx"))
        document.add_paragraph("second")
        document.save(self.t("b/x.docx"))
        make_zip(self.t("b/deep/c.zip"), [("c.txt", b"c" * 300)])
        os.symlink("..", self.t("b/loop"))
        os.symlink("a/x.docx", self.t("link.zip"))
        os.mkfifo(self.t("pipe"))
        self.write("tree/notes.txt", b"nothing zipped here\n" * 10)
        with open(self.t("a/x.docx"), "rb") as f:
            self.write("tree/renamed.txt", f.read())
        stub = b"MZ" + b"\x90" * 4094
        sfx = self.write("tree/setup.exe", stub + self.read(make_zip(self.path("inner.zip"), [("i.txt", b"inner")])))
        # Offsets counted from the file's start, as a self-extractor's are.
        subprocess.run([need_zip(), "-q", "-A", sfx], check=True)

    def t(self, rel):
        return os.path.join(self.tree, rel)


class Walk(Tree):
    def test_what_is_taken_and_what_is_said(self):
        t = self.t
        note = "zindrel-cli: {}: {}".format
        cases = [
            ([], ["renamed.txt", "setup.exe"],
             [note(t("a"), "skipped, a folder (-r walks into folders)"),
              note(t("b"), "skipped, a folder (-r walks into folders)"),
              note(t("link.zip"), "skipped, a symbolic link (--follow follows links)"),
              note(t("pipe"), "skipped, not a regular file"),
              note(self.tree, "1 file left out, not a ZIP file")]),
            (["-r"], ["a/x.docx", "b/deep/c.zip", "b/x.docx", "renamed.txt", "setup.exe"],
             [note(t("b/loop"), "skipped, a symbolic link (--follow follows links)"),
              note(t("link.zip"), "skipped, a symbolic link (--follow follows links)"),
              note(t("pipe"), "skipped, not a regular file"),
              note(self.tree, "1 file left out, not a ZIP file")]),
            (["--recursive", "--follow"],
             ["a/x.docx", "b/deep/c.zip", "b/x.docx", "link.zip", "renamed.txt", "setup.exe"],
             [note(t("b/loop"), "skipped, a folder already on the way down (a loop of links)"),
              note(t("pipe"), "skipped, not a regular file"),
              note(self.tree, "1 file left out, not a ZIP file")]),
        ]
        for options, taken, said in cases:
            for command in (["check"], ["scan", "--format", "json"]):
                with self.subTest(command=command[0], options=options):
                    r = run(*command, *options, "--format", "json", self.tree)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    results = [json.loads(line) for line in r.stdout.decode().splitlines()]
                    self.assertEqual([x["path"] for x in results], [t(p) for p in taken])
                    self.assertEqual({x["outcome"] for x in results}, {"ok"})
                    self.assertEqual(stderr_lines(r), said)

    def test_paths_given_keep_their_order_and_spelling(self):
        # A folder among files: its files in its place, paths as given
        # (the trailing slash kept once), the files named one by one as they are.
        r = run("check", "--format", "json", self.t("setup.exe"), self.tree + "/", self.t("a/x.docx"))
        paths = [json.loads(line)["path"] for line in r.stdout.decode().splitlines()]
        self.assertEqual(paths, [self.t("setup.exe"), self.tree + "/renamed.txt", self.tree + "/setup.exe",
                                 self.t("a/x.docx")])

    def test_a_file_that_cannot_be_loaded_is_said_in_english(self):
        missing = self.t("gone.zip")
        for command in ("scan", "check"):
            with self.subTest(command=command):
                r = run(command, missing)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(stderr_lines(r), [
                    f"zindrel-cli: {missing}: no lines listed (load-failed): cannot read the file: "
                    "No such file or directory"])

    def test_an_empty_folder_lists_nothing_and_says_so(self):
        empty = self.path("empty")
        os.mkdir(empty)
        r = run("check", empty)
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertEqual(stderr_lines(r), [f"zindrel-cli: {empty}: no ZIP file found in this folder"])


class ManyFiles(cli_support.Fixtures):
    """Files of very different sizes, some damaged, so that workers finish
    out of order and findings carry line numbers far into the run."""

    def setUp(self):
        super().setUp()
        self.tree = self.path("many")
        for k in range(24):
            folder = os.path.join(self.tree, f"d{k % 3}")
            os.makedirs(folder, exist_ok=True)
            entries = [(f"e{j}.txt", (b"%d-%d " % (k, j)) * (1 + 37 * k)) for j in range(1 + (k * 7) % 60)]
            method = zipfile.ZIP_STORED if k % 5 == 0 else zipfile.ZIP_DEFLATED
            p = make_zip(os.path.join(folder, f"f{k:02}.zip"), entries, method)
            if k % 5 == 0:
                damage_stored_data(p, b"%d-0 " % k)
        # A file that begins like an archive but has lost its end.
        with open(os.path.join(self.tree, "d1", "f04.zip"), "rb") as f:
            head = f.read()[:200]
        self.write("many/d2/cut.zip", head)


class Jobs(ManyFiles):
    def test_side_by_side_gives_the_bytes_of_one_at_a_time(self):
        commands = [
            ["check", "--verify-data"],
            ["check", "--verify-data", "--format", "json", "--summary"],
            ["scan"],
            ["scan", "--format", "json", "--summary"],
            ["scan", "--format", "csv"],
        ]
        for command in commands:
            with self.subTest(command=command):
                one = run(*command, "-r", "-j1", self.tree)
                self.assertEqual(one.returncode, 1)  # CRC errors, a lost end record
                self.assertGreater(len(one.stdout), 1000)
                for jobs in (["-j2"], ["--jobs", "5"], ["--jobs=32"]):
                    many = run(*command, "-r", *jobs, self.tree)
                    self.assertEqual(many.returncode, one.returncode, jobs)
                    self.assertEqual(many.stdout, one.stdout, jobs)
                    self.assertEqual(many.stderr, one.stderr, jobs)

    def test_lines_run_on_across_files(self):
        # A finding's line is its file's line plus the lines of the files
        # before it: the same as checking each file alone and adding up.
        r = run("check", "--verify-data", "--format", "json", "-r", "-j3", self.tree)
        results = [json.loads(line) for line in r.stdout.decode().splitlines()]
        base = 0
        seen = 0
        for result in results:
            alone = run("check", "--verify-data", "--format", "json", result["path"])
            own = json.loads(alone.stdout.decode())
            self.assertEqual([f["line"] and f["line"] + base for f in own["findings"]],
                             [f["line"] for f in result["findings"]], result["path"])
            seen += sum(1 for f in result["findings"] if f["line"] and base)
            scanned = json.loads(run("scan", "--format", "json", result["path"]).stdout.decode())
            base += len(scanned["rows"])
        self.assertGreater(seen, 0)  # some finding lies beyond the first file's lines

    def test_extract_side_by_side_writes_the_same(self):
        outs = []
        for jobs in ("1", "3"):
            dest = self.path("out" + jobs)
            r = run("extract", "--to", dest, "-r", "-j", jobs, self.tree)
            self.assertEqual(r.returncode, 1)  # cut.zip lists nothing
            files = {}
            for p in r.stdout.decode().splitlines():
                files[os.path.relpath(p, dest)] = self.read(p)
            outs.append((files, r.stderr))
        self.assertGreater(len(outs[0][0]), 100)
        self.assertEqual(outs[0], outs[1])

    def test_usage_errors(self):
        for args in (["-j", "0"], ["-j", "x"], ["--jobs"], ["-j"], ["--summary", "--format", "csv"]):
            with self.subTest(args=args):
                r = run("scan", *args, self.tree)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
        r = run("extract", "--to", self.path("o"), "--summary", self.tree)
        self.assertEqual(r.returncode, 2)


class Summary(ManyFiles):
    def expected(self, results):
        """The summary worked out from check's per-file lines."""
        outcomes = collections.Counter(x["outcome"] for x in results)
        occurrences = collections.Counter()
        files = collections.Counter()
        errors = {}
        for x in results:
            here = collections.Counter((f["code"], f["severity"]) for f in x["findings"])
            occurrences.update(here)
            files.update(here.keys())
            e = sum(n for (code, severity), n in here.items() if severity == "error")
            if e:
                errors[x["path"]] = e
        return outcomes, occurrences, files, errors

    def test_counts_match_the_files_lines(self):
        r = run("check", "--verify-data", "--format", "json", "--summary", "-r", self.tree)
        lines = [json.loads(line) for line in r.stdout.decode().splitlines()]
        results, summary = lines[:-1], lines[-1]["summary"]
        outcomes, occurrences, files, errors = self.expected(results)

        self.assertEqual(summary["files"], 25)
        self.assertEqual(summary["outcomes"], dict(outcomes))
        self.assertEqual(outcomes["no-end-record"], 1)
        got = {(f["code"], f["severity"]): (f["files"], f["occurrences"]) for f in summary["findings"]}
        self.assertEqual(got, {k: (files[k], occurrences[k]) for k in occurrences})
        # Five files have a damaged CRC-32, one has lost its end record: each
        # is among the most errors.
        self.assertEqual(len(errors), 6)
        self.assertEqual({w["path"]: w["errors"] for w in summary["most_errors"]}, errors)
        counts = [w["errors"] for w in summary["most_errors"]]
        self.assertEqual(counts, sorted(counts, reverse=True))

        # The text table says the same.
        text = run("check", "--verify-data", "--summary", "-r", self.tree).stdout.decode()
        table = text[text.index("\nsummary: "):]
        for (code, severity), n in occurrences.items():
            self.assertRegex(table, rf"\n{severity} +{code} +{files[(code, severity)]} +{n}\n")
        for outcome, n in outcomes.items():
            self.assertRegex(table, rf"\n{outcome} +{n}\n")
        for path, n in errors.items():
            self.assertIn(f"\n{n}       {path}\n", table)

    def test_the_top_twenty_by_errors(self):
        # 23 files with 1..23 damaged entries, each said against both headers:
        # the 20 worst, most first.
        tree = self.path("worst")
        os.mkdir(tree)
        for k in range(1, 24):
            p = make_zip(os.path.join(tree, f"w{k:02}.zip"),
                         [(f"e{j}", b"<%02d-%02d>" % (k, j) * 4) for j in range(k)], zipfile.ZIP_STORED)
            for j in range(k):
                damage_stored_data(p, b"<%02d-%02d>" % (k, j))
        r = run("check", "--verify-data", "--format", "json", "--summary", tree)
        summary = json.loads(r.stdout.decode().splitlines()[-1])["summary"]
        worst = [(os.path.basename(w["path"]), w["errors"]) for w in summary["most_errors"]]
        self.assertEqual(len(worst), 20)
        self.assertEqual(worst[0], ("w23.zip", 46))
        self.assertEqual(worst[-1], ("w04.zip", 8))
        self.assertEqual([n for _, n in worst], list(range(46, 6, -2)))

    def test_runs_put_together_sum_up_as_one_run(self):
        halves = (os.path.join(self.tree, "d0"), os.path.join(self.tree, "d1"), os.path.join(self.tree, "d2"))
        for command in (["check", "--verify-data"], ["scan"]):
            with self.subTest(command=command[0]):
                whole = run(*command, "--format", "json", "--summary", "-r", self.tree)
                first = run(*command, "--format", "json", "-r", *halves[:1])
                second = run(*command, "--format", "json", "-r", *halves[1:])
                together = self.write("together.jsonl", first.stdout + second.stdout)
                for form in ("json", "text"):
                    summed = run("summary", "--format", form, together)
                    self.assertEqual(summed.returncode, 1, summed.stderr)  # errors among them
                    one = run(*command, "--format", form, "--summary", "-r", self.tree).stdout
                    if form == "json":
                        self.assertEqual(summed.stdout, one.splitlines(keepends=True)[-1])
                        self.assertEqual(summed.stdout, whole.stdout.splitlines(keepends=True)[-1])
                    else:
                        self.assertTrue(one.endswith(summed.stdout), summed.stdout)
                # From stdin, and with a run's own summary line in the input: passed over.
                piped = subprocess.run([cli_support.CLI, "summary", "--format", "json", "-"],
                                       input=whole.stdout, capture_output=True)
                self.assertEqual(piped.stdout, whole.stdout.splitlines(keepends=True)[-1])

    def test_names_that_need_escaping_sum_up_alike(self):
        # A tab, a non-ASCII letter, a surrogate pair's letter and a byte
        # that is no UTF-8: read back from JSON, each path must be the one
        # the run counted, or the two summaries part.
        odd = os.fsencode(self.path("odd"))
        os.mkdir(odd)
        for k, name in enumerate([b"tab\there.zip", "na\u00efve.zip".encode(), "\U0001d11e.zip".encode(),
                                  b"bad\xff.zip"]):
            p = make_zip(os.path.join(odd, name), [(f"e{j}", b"<%d-%d>" % (k, j) * 3) for j in range(k + 1)],
                         zipfile.ZIP_STORED)
            damage_stored_data(p, b"<%d-0>" % k)
        for form in ("json", "text"):
            with self.subTest(form=form):
                one = run("check", "--verify-data", "--summary", "--format", form, odd)
                lines = run("check", "--verify-data", "--format", "json", odd)
                summed = subprocess.run([cli_support.CLI, "summary", "--format", form, "-"],
                                        input=lines.stdout, capture_output=True)
                self.assertEqual(summed.returncode, 1, summed.stderr)
                self.assertTrue(one.stdout.endswith(summed.stdout), (one.stdout, summed.stdout))
                if form == "json":
                    worst = json.loads(summed.stdout)["summary"]["most_errors"]
                    self.assertEqual(len(worst), 4)
                    self.assertIn("tab\there.zip", worst[0]["path"] + worst[1]["path"] + worst[2]["path"]
                                  + worst[3]["path"])

    def test_unreadable_lines_are_said(self):
        good = run("check", "--format", "json", os.path.join(self.tree, "d1", "f01.zip")).stdout
        bad = self.write("bad.jsonl", good + b"not json\n" + b'{"path":"x"}\n')
        r = run("summary", bad)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(stderr_lines(r), [
            f"zindrel-cli: {bad}: line 2: not a JSON object",
            f"zindrel-cli: {bad}: line 3: no \"path\" and \"outcome\": not a line of check or scan --format json"])
        self.assertIn(b"summary: 1 file,", r.stdout)


class Progress(ManyFiles):
    def on_a_terminal(self, *args):
        """Runs with stderr on a pseudo-terminal; returns (stdout, what the terminal got)."""
        master, slave = os.openpty()
        tty.setraw(slave)  # bytes as written: no "\r\n" for "\n"
        with open(self.path("stdout"), "w+b") as out:
            proc = subprocess.Popen([cli_support.CLI, *args], stdout=out, stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                ready, _, _ = select.select([master], [], [], 0.2)
                if ready:
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:  # EIO: the program has closed the terminal
                        chunk = b""
                    seen += chunk
                    if chunk:
                        continue
                if proc.poll() is not None and not ready:
                    break
                if ready and not chunk:
                    break
            proc.wait(timeout=60)
            os.close(master)
            out.seek(0)
            return out.read(), seen

    def test_drawn_on_a_terminal_and_cleared(self):
        out, seen = self.on_a_terminal("check", "-r", "-j2", self.tree)
        self.assertEqual(out, run("check", "-r", "-j2", self.tree).stdout)
        self.assertIn(b"\r\x1b[Kzindrel-cli: 1/25 files", seen)
        self.assertIn(b"\r\x1b[Kzindrel-cli: 25/25 files, ", seen)
        self.assertTrue(seen.endswith(b"\r\x1b[K"), seen[-80:])
        # Every other line on stderr starts on a cleared line.
        for line in seen.split(b"\n")[:-1]:
            self.assertTrue(line.startswith(b"zindrel-cli: ") or line.startswith(b"\r\x1b[K"), line)

    def test_never_when_quiet_or_piped(self):
        _, quiet = self.on_a_terminal("scan", "--quiet", "-r", self.tree)
        self.assertNotIn(b"\r", quiet)
        self.assertNotIn(b"files", quiet)
        piped = run("scan", "-r", self.tree)
        self.assertNotIn(b"\r", piped.stderr)
        self.assertNotIn(b"files,", piped.stderr)


class ExtractLayout(Tree):
    def extracted(self, *args):
        dest = self.path("out")
        r = run("extract", "--to", dest, *args)
        return r, sorted(os.path.relpath(p, dest) for p in r.stdout.decode().splitlines())

    def test_records_below_each_files_path_in_its_folder(self):
        r, written = self.extracted("-r", self.tree)
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(self.t("a/x.docx")) as z:
            names_a = z.namelist()
        with zipfile.ZipFile(self.t("b/x.docx")) as z:
            names_b = z.namelist()
        for folder, names in (("a", names_a), ("b", names_b)):
            mine = [p for p in written if p.startswith(folder + "/x.docx/")]
            self.assertEqual(len(mine), 2 * len(names), folder)
        self.assertIn("b/deep/c.zip/c.txt.Bin", written)
        self.assertIn("setup.exe/i.txt-Root.Bin", written)
        # Same-named files, different documents: their records differ.
        dest = self.path("out")
        self.assertNotEqual(self.read(os.path.join(dest, "a/x.docx/word/document.xml.Bin")),
                            self.read(os.path.join(dest, "b/x.docx/word/document.xml.Bin")))

    def test_files_named_one_by_one_keep_their_layout(self):
        r, written = self.extracted(self.t("b/deep/c.zip"), self.t("setup.exe"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(written, ["c.zip/c.txt-Root.Bin", "c.zip/c.txt.Bin",
                                   "setup.exe/i.txt-Root.Bin", "setup.exe/i.txt.Bin"])


if __name__ == "__main__":
    cli_support.main(__doc__)
