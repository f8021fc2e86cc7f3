"""What the command-line tests share: the program under test, running it,
reading its JSON lines, Info-ZIP zip as a required producer, and a
temporary folder per test."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
import unittest

CLI = None  # set by main() from the command line


def run(*args, timeout=60, language=None):
    """Runs the program in English, whatever the tester's locale, or with
    the given locale variables (a dict) in place of every one of them."""
    env = {k: v for k, v in os.environ.items() if k not in ("ZINDREL_LANG", "LC_ALL", "LC_MESSAGES", "LANG")}
    env.update(language if language is not None else {"ZINDREL_LANG": "en"})
    return subprocess.run([CLI, *args], capture_output=True, timeout=timeout, env=env)


def json_lines(*args, timeout=60):
    """Exit code, one parsed object per output line, and stderr as text."""
    r = run(*args, timeout=timeout)
    lines = r.stdout.decode("utf-8").splitlines()
    return r.returncode, [json.loads(line) for line in lines], r.stderr.decode("utf-8")


def need_zip():
    """Info-ZIP zip is a test dependency like GoogleTest: missing, it fails."""
    path = shutil.which("zip")
    if path is None:
        raise AssertionError("Info-ZIP zip is not installed (Debian package 'zip')")
    return path


class Fixtures(unittest.TestCase):
    """A temporary folder for each test, removed after it."""

    PREFIX = "zindrel-cli-"

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix=self.PREFIX)
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def zip64_producers(self, big=100):
        """Two real producers' ZIP64: sizes in the local header's ZIP64 block
        only (zipfile's force_zip64, a stored entry of `big` bytes beside a
        small one), and Info-ZIP's -fz, which saturates the directory's
        offset and the entries' local-header offsets. Returns both paths."""
        forced = self.path("forced.zip")
        with zipfile.ZipFile(forced, "w") as z:
            with z.open("big.bin", "w", force_zip64=True) as f:
                f.write(b"x" * big)
            z.writestr("small.txt", b"hi")
        src = self.write("fz-input.txt", b"forced to ZIP64 by zip -fz\n" * 40)
        fz = self.path("fz.zip")
        subprocess.run([need_zip(), "-q", "-j", "-fz", fz, src], check=True)
        return forced, fz


def main(doc, **unittest_options):
    """Takes the program's path from the command line, then runs the tests."""
    global CLI
    if len(sys.argv) < 2:
        sys.exit(doc)
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", **unittest_options)


# Documents damaged one way each, for the package and rules tests.
def rewrite(src, dst, edit=None, drop=(), add=()):
    """dst: src's entries in their order, each through edit(name, bytes)
    (returning the new bytes), those in drop left out, add appended."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w") as zout:
        for info in zin.infolist():
            if info.filename in drop:
                continue
            data = zin.read(info)
            if edit is not None:
                data = edit(info.filename, data)
            zout.writestr(info, data, compress_type=info.compress_type)
        for name, data in add:
            zout.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED)
    return dst


def only(name, replace_from, replace_to, count=1):
    def edit(n, data):
        if n != name:
            return data
        assert replace_from in data, (name, replace_from)
        return data.replace(replace_from, replace_to, count)
    return edit
