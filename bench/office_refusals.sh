#!/usr/bin/env bash
# Which damaged packages the office suite refuses, and whether zindrel has an
# error or warning for each of them.
#
# A sound document of each kind is written here by python3-docx (with a
# picture), python3-openpyxl and python3-odf, and damaged copies are made
# from them with Python's zipfile, each broken one way only: the main part's
# XML cut short, an unescaped '&', a DTD, a small entity bomb, a dangling
# image relationship, a duplicate relationship Id, a relationship to its own
# relationships part, no main relationship and two, a part with no content
# type, an Override for a missing part, a .docx whose main part is
# macro-enabled, an .xlsx whose main part is a template, an OpenDocument file
# the manifest does not list, a manifest entry for a missing file, and a
# manifest whose root media type is not the one in mimetype.
#
# Each file is converted to PDF by the office suite, headless, with a fresh
# user profile of its own and a time limit; no PDF, or a non-zero exit, is a
# refusal. Each file is checked by `zindrel-cli check --verify-data`. One
# table shows, per file, the damage, what the suite did and zindrel's error
# and warning codes, then a summary line. Of a file it opens, the suite also
# saves a copy in its own format, which shows whether the text (and the
# picture, for a .docx) survived.
# Target: every refused file has at least one error or warning finding, and
# every sound file has none, the suite's own .docx and .xlsx among them. The script exits 1 when either fails.
#
# With OFFICE=1 the script installs Debian's libreoffice-writer-nogui and
# libreoffice-calc-nogui when soffice is missing; with OFFICE=0 it leaves the
# suite out and checks only zindrel's side. TIMEOUT=s bounds each conversion
# (120 by default).
#
# Usage: bench/office_refusals.sh [PATH-TO-ZINDREL-CLI]   (OFFICE=0|1, TIMEOUT=s)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=$(realpath "${1:-build/cli/zindrel-cli}")
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need /usr/bin/python3

if [[ ${OFFICE:-} == 1 ]] && ! command -v soffice >/dev/null; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  # The package lists first: a machine that has never fetched them knows no suite to install.
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    libreoffice-writer-nogui libreoffice-calc-nogui >/dev/null
fi
SUITE=""
if [[ ${OFFICE:-} != 0 ]] && command -v soffice >/dev/null; then
  SUITE=$(command -v soffice)
fi

CORPUS=$TMP/corpus
mkdir -p "$CORPUS"
/usr/bin/python3 - "$CORPUS" <<'EOF'
import os, re, struct, sys, zipfile, zlib
import docx, openpyxl
from odf.opendocument import OpenDocumentText
from odf.text import P

out = sys.argv[1]
def path(name): return os.path.join(out, name)

def tiny_png():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"\x00\x00")) + chunk(b"IEND", b""))

open(path("dot.png"), "wb").write(tiny_png())
d = docx.Document()
d.add_heading("Zindrel", 0)
for i in range(5):
    d.add_paragraph(f"Paragraph {i}: alpha & beta, written by python-docx.")
d.add_picture(path("dot.png"))
d.save(path("sound.docx"))
wb = openpyxl.Workbook()
for r in range(1, 20):
    for c in range(1, 5):
        wb.active.cell(row=r, column=c, value=r * c)
wb.create_sheet("second")["B2"] = "two"
wb.save(path("sound.xlsx"))
o = OpenDocumentText()
o.text.addElement(P(text="written by odfpy"))
o.save(path("sound.odt"))
os.remove(path("dot.png"))

def rewrite(src, dst, edit=None, drop=(), add=()):
    """dst: src's entries in their order and with their methods, each through
    edit(name, bytes), those in drop left out, add appended."""
    with zipfile.ZipFile(path(src)) as zin, zipfile.ZipFile(path(dst), "w") as zout:
        for info in zin.infolist():
            if info.filename in drop:
                continue
            data = zin.read(info)
            if edit is not None:
                data = edit(info.filename, data)
            zout.writestr(info, data, compress_type=info.compress_type)
        for name, data in add:
            zout.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED)

def only(name, old, new):
    def edit(n, data):
        if n != name:
            return data
        assert old in data, (name, old)
        return data.replace(old, new, 1)
    return edit

def read(src, name):
    with zipfile.ZipFile(path(src)) as z:
        return z.read(name)

DOC, DOC_RELS, TYPES, MANIFEST = "word/document.xml", "word/_rels/document.xml.rels", "[Content_Types].xml", "META-INF/manifest.xml"
document = read("sound.docx", DOC)
rels = read("sound.docx", DOC_RELS)
with zipfile.ZipFile(path("sound.docx")) as z:
    image = next(n for n in z.namelist() if n.startswith("word/media/"))
image_ext = image.rsplit(".", 1)[1].encode()
image_id = re.search(rb'Id="([^"]+)"[^>]*Target="media/', rels).group(1)
other_id = next(i for i in re.findall(rb'Id="([^"]+)"', rels) if i != image_id)
declaration = document[:document.index(b"?>") + 2]
W = b"http://schemas.openxmlformats.org/wordprocessingml/2006/main"
# Six levels of ten: a million "lol"s, 3 MB once expanded from a few hundred bytes.
bomb = (b'<?xml version="1.0"?>\n<!DOCTYPE lolz [\n <!ENTITY lol0 "lol">\n' +
        b"".join(b' <!ENTITY lol%d "%s">\n' % (i, b"&lol%d;" % (i - 1) * 10) for i in range(1, 7)) +
        b']>\n<w:document xmlns:w="' + W + b'"><w:body><w:p><w:r><w:t>&lol6;</w:t></w:r></w:p></w:body></w:document>')
REL = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MAIN_REL = rb'<Relationship [^>]*Type="' + re.escape(REL) + rb'/officeDocument"[^>]*/>'
assert re.search(MAIN_REL, read("sound.docx", "_rels/.rels"))
WORD_MAIN = b"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
SHEET_MAIN = b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"

cases = [
    # (file, source, damage, what was damaged)
    ("xml-truncated.docx", "sound.docx", dict(edit=lambda n, d: d[:len(d) // 2] if n == DOC else d),
     "main part's XML cut in half"),
    ("xml-ampersand.docx", "sound.docx", dict(edit=only(DOC, b"alpha &amp; beta", b"alpha & beta")),
     "an unescaped & in the main part"),
    ("xml-dtd.docx", "sound.docx", dict(edit=only(DOC, declaration, declaration + b"\n<!DOCTYPE w:document>")),
     "a DTD (no entities) in the main part"),
    ("xml-entity-bomb.docx", "sound.docx", dict(edit=lambda n, d: bomb if n == DOC else d),
     "an entity bomb (10^6 laughs) as main part"),
    ("rels-dangling-image.docx", "sound.docx", dict(drop=(image,)),
     "image part removed, its relationship kept"),
    ("rels-duplicate-id.docx", "sound.docx",
     dict(edit=only(DOC_RELS, b'Id="' + image_id + b'"', b'Id="' + other_id + b'"')),
     "two relationships share an Id"),
    ("rels-self-target.docx", "sound.docx",
     dict(edit=only(DOC_RELS, b"</Relationships>", b'<Relationship Id="rId99" Type="' + REL + b'/customXml" '
                    b'Target="_rels/document.xml.rels"/></Relationships>')),
     "a relationship to its own rels part"),
    ("main-rel-none.docx", "sound.docx", dict(edit=lambda n, d: re.sub(MAIN_REL, b"", d) if n == "_rels/.rels" else d),
     "no officeDocument relationship"),
    ("main-rel-two.docx", "sound.docx",
     dict(edit=lambda n, d: re.sub(MAIN_REL, lambda m: m.group(0) + m.group(0).replace(b'Id="', b'Id="x'), d)
          if n == "_rels/.rels" else d),
     "two officeDocument relationships"),
    ("types-no-default.docx", "sound.docx",
     dict(edit=only(TYPES, b'Extension="' + image_ext + b'"', b'Extension="nothing"')),
     "image has no content type (no Default)"),
    ("types-override-missing.xlsx", "sound.xlsx",
     dict(edit=only(TYPES, b"</Types>", b'<Override PartName="/xl/worksheets/sheet9.xml" ContentType="application/'
                    b'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')),
     "an Override for a part not in the file"),
    ("main-macro-enabled.docx", "sound.docx",
     dict(edit=only(TYPES, WORD_MAIN, b"application/vnd.ms-word.document.macroEnabled.main+xml")),
     "main part typed macro-enabled (.docm)"),
    ("main-template.xlsx", "sound.xlsx",
     dict(edit=only(TYPES, SHEET_MAIN, b"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml")),
     "main part typed as a template (.xltx)"),
    ("odf-unlisted.odt", "sound.odt", dict(add=(("Pictures/dot.png", tiny_png()),)),
     "a file the manifest does not list"),
    ("odf-listed-missing.odt", "sound.odt",
     dict(edit=only(MANIFEST, b"</manifest:manifest>",
                    b'<manifest:file-entry manifest:full-path="Pictures/gone.png" manifest:media-type="image/png"/>'
                    b"</manifest:manifest>")),
     "the manifest lists a file not in it"),
    ("odf-mimetype-mismatch.odt", "sound.odt",
     dict(edit=only(MANIFEST, b'media-type="application/vnd.oasis.opendocument.text"',
                    b'media-type="application/vnd.oasis.opendocument.spreadsheet"')),
     "manifest: spreadsheet; mimetype: text"),
]
with open(path("cases.tsv"), "w") as f:
    for name in ("sound.docx", "sound.xlsx", "sound.odt"):
        f.write(f"{name}\tnothing (sound)\n")
    for name, source, damage, what in cases:
        rewrite(source, name, **damage)
        f.write(f"{name}\t{what}\n")
EOF

/usr/bin/python3 - "$CLI" "$CORPUS" "$SUITE" "${TIMEOUT:-120}" "$TMP" <<'EOF'
import json, os, signal, subprocess, sys, zipfile
cli, corpus, suite, limit, tmp = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]

def soffice(name, target):
    """The suite converts the file to target (a format name) in a folder and
    with a user profile of its own, so that no earlier run, and no other
    soffice on the machine, answers in its place. (exit status, its
    messages, the file it wrote or None)."""
    src = os.path.join(corpus, name)
    outdir = os.path.join(tmp, target, name)
    profile = os.path.join(tmp, "profile", target, name)
    os.makedirs(outdir)
    cmd = [suite, f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
           "--convert-to", target, "--outdir", outdir, src]
    # Its own session, so that a conversion that runs out of time is ended
    # with every process it started, and only those.
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        said, _ = p.communicate(timeout=limit)
        status = str(p.returncode)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        said, _ = p.communicate()
        status = f"timeout {limit}s"
    out = os.path.join(outdir, os.path.splitext(name)[0] + "." + target)
    made = out if os.path.isfile(out) and os.path.getsize(out) > 0 else None
    # Its progress line and the complaint about a missing Java say nothing about the file.
    lines = [l.strip() for l in said.decode("utf-8", "replace").splitlines()
             if l.strip() and not l.startswith("convert ") and "javaldx" not in l]
    return status, " / ".join(lines), made

def convert(name):
    """(opened, what the suite said): exit 0 with a PDF made is opened; the
    suite also exits 0 when it could not load the file, so the PDF decides."""
    status, said, pdf = soffice(name, "pdf")
    return pdf is not None and status == "0", f"exit {status}, {'PDF made' if pdf else 'no PDF'}" + \
        (": " + said if said else "")

# What the suite kept of a file it opened: saved in its own format, the
# content holds the sound file's text (docx, odt), its last cell and second
# sheet (xlsx), and the picture (docx).
MARKS = {
    ".docx": ("odt", {"text": [b"Paragraph 4: alpha &amp; beta"]}),
    ".xlsx": ("ods", {"text": [b'office:value="76"', b"<text:p>two</text:p>"]}),
    ".odt": ("odt", {"text": [b"written by odfpy"]}),
}

def kept(name):
    target, marks = MARKS[os.path.splitext(name)[1]]
    _, _, out = soffice(name, target)
    if out is None:
        return "not saved"
    with zipfile.ZipFile(out) as z:
        content = z.read("content.xml")
        pictures = [n for n in z.namelist() if n.startswith("Pictures/")]
    words = ["text" if all(m in content for m in marks["text"]) else "text LOST"]
    if name.endswith(".docx"):
        words.append("picture" if pictures else "no picture")
    return ", ".join(words)

def findings(name):
    """zindrel's error and warning codes, in the order found."""
    r = subprocess.run([cli, "check", "--verify-data", "--format", "json", os.path.join(corpus, name)],
                       capture_output=True, timeout=120)
    files = [json.loads(l) for l in r.stdout.decode("utf-8").splitlines() if l.strip()]
    if len(files) != 1:
        sys.exit(f"check gave {len(files)} results for {name} (exit {r.returncode}): {r.stderr.decode()}")
    codes = []
    for f in files[0]["findings"]:
        if f["severity"] in ("error", "warning") and f["code"] not in codes:
            codes.append(f["code"])
    return codes

class Row:
    def __init__(self, name, what):
        self.name, self.what = name, what
        self.opened, self.said = convert(name) if suite else (None, "")
        self.kept = kept(name) if self.opened else ""
        self.codes = findings(name)

rows = [Row(*line.rstrip("\n").split("\t")) for line in open(os.path.join(corpus, "cases.tsv"))]
# The suite is a producer too: what it writes, it opens, so its own
# documents are sound controls that must be clean.
if suite:
    for source, target, name in (("sound.odt", "docx", "sound.suite.docx"), ("sound.xlsx", "xlsx", "sound.suite.xlsx"),
                                 ("sound.docx", "docx", "sound.suite-again.docx")):
        _, _, written = soffice(source, target)
        if written is None:
            sys.exit(f"the suite did not write {target} from {source}")
        os.replace(written, os.path.join(corpus, name))
        rows.append(Row(name, f"written by the suite from {source}"))
        rows[-1].kept = "(its own file)"

version = subprocess.run([suite, "--version"], capture_output=True).stdout.decode().strip() if suite else ""
print(f"{len(rows)} files; the office suite: {version or 'not run (OFFICE=1 installs it, OFFICE=0 leaves it out)'}")
print(f"{'file':28} {'damage':42} {'suite':8} {'suite kept':19} zindrel errors and warnings")
for r in rows:
    suite_word = "-" if r.opened is None else ("opened" if r.opened else "REFUSED")
    print(f"{r.name:28} {r.what:42} {suite_word:8} {r.kept:19} {', '.join(r.codes) or '(clean)'}")
if suite:
    print()
    print("What the suite said converting to PDF (exit status, PDF, messages):")
    for r in rows:
        print(f"  {r.name:28} {r.said}")

refused = [r for r in rows if r.opened is False]
explained = [r for r in refused if r.codes]
clean = [r for r in rows if not r.codes]
unexplained = [r.name for r in refused if not r.codes]
noisy = [r.name for r in rows if r.name.startswith("sound.") and r.codes]
sound_words = "the sound ones among them" if not noisy else "NOT every sound one"
print()
if suite:
    print(f"summary: the suite refused {len(refused)} of {len(rows)}; {len(explained)} of those {len(refused)} have an "
          f"error or warning from zindrel (explained); zindrel calls {len(clean)} of {len(rows)} fully clean ({sound_words})")
else:
    print(f"summary: the suite was not run; zindrel calls {len(clean)} of {len(rows)} fully clean ({sound_words})")
if unexplained:
    print(f"refused with no error or warning from zindrel: {', '.join(unexplained)}")
if noisy:
    print(f"sound but not clean: {', '.join(noisy)}")
print(f"target: every refusal explained and every sound file clean: {'met' if not unexplained and not noisy else 'MISSED'}")
sys.exit(1 if unexplained or noisy else 0)
EOF
