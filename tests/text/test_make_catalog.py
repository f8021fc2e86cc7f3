"""The catalog compiler: what it makes of a good catalog, and the catalogs it
refuses because the program would show a key or a stale sentence."""

import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]

GOOD = r'''# a comment
msgid ""
msgstr ""
"Language: en\n"

#. note for translators
msgid "b"
msgstr "two "
"lines"

msgid "a"
msgstr "quote \" and \\ and {n:plural:# x|# xs}"
'''

BAD = {
    "empty": 'msgid "a"\nmsgstr ""\n',
    "twice": 'msgid "a"\nmsgstr "x"\n\nmsgid "a"\nmsgstr "y"\n',
    "fuzzy": '#, fuzzy\nmsgid "a"\nmsgstr "x"\n',
    "no msgstr": 'msgid "a"\n\nmsgid "b"\nmsgstr "y"\n',
    "bad escape": 'msgid "a"\nmsgstr "\\q"\n',
    "an unknown kind": 'msgid "a"\nmsgstr "{n:crcc}"\n',
    "a hex without digits": 'msgid "a"\nmsgstr "{n:hex}"\n',
    "bytes without a count": 'msgid "a"\nmsgstr "{n:bytes}"\n',
    "more bytes than a number has": 'msgid "a"\nmsgstr "{n:bytes:9}"\n',
    "a plural without #": 'msgid "a"\nmsgstr "{n:plural:byte|bytes}"\n',
    "a word from no table": 'msgid "a"\nmsgstr "{n:word:colour}"\n',
}


def run(po_text, folder):
    po = os.path.join(folder, "x.po")
    out = os.path.join(folder, "out.cpp")
    with open(po, "w", encoding="utf-8") as f:
        f.write(po_text)
    result = subprocess.run([sys.executable, TOOL, out, "En=" + po], capture_output=True, text=True)
    text = open(out, encoding="utf-8").read() if result.returncode == 0 else ""
    return result.returncode, text


failures = []
with tempfile.TemporaryDirectory() as folder:
    code, text = run(GOOD, folder)
    if code != 0:
        failures.append("the good catalog was refused")
    else:
        a, b = text.find('{"a", '), text.find('{"b", ')
        if not (0 <= a < b):
            failures.append("entries are not sorted by key:\n" + text)
        if '"two lines"' not in text or r'"quote \" and \\ and {n:plural:# x|# xs}"' not in text:
            failures.append("continued or escaped strings came out wrong:\n" + text)
        if '{"", ' in text:
            failures.append("the header entry became an entry")
    for what, po_text in BAD.items():
        code, _ = run(po_text, folder)
        if code == 0:
            failures.append(f"a catalog with {what} was accepted")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
