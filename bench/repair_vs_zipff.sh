#!/usr/bin/env bash
# Repair against `zip -FF` on a corpus of damaged files built here, and the
# speed and memory of repair on two large shapes.
#
#  1. At least twenty damaged files from .docx (python3-docx), .xlsx
#     (python3-openpyxl), .odt (python3-odf) and plain archives (Info-ZIP
#     zip, Python's zipfile): bytes in front (offsets shifted, and adjusted
#     with zip -A), junk after, cut at several points, the directory zeroed,
#     a wrong count, size and offset, a local header lost, descriptors
#     without their signature, a flipped data byte, a duplicate name, ZIP64,
#     an .odt whose mimetype was compressed. Each is mended by
#     `zindrel-cli repair` and by `zip -FF` (its questions answered "y" from
#     a pipe; not -q, with which it writes an empty archive and exits 0). Counted per case: entries whose data reads back with a correct
#     CRC-32 (Python's zipfile), and whether the copy opens: zipfile and
#     `unzip -t` pass, and, with OFFICE=1 (this script then installs
#     Debian's libreoffice-writer-nogui and libreoffice-calc-nogui), the
#     office suite converts the document to PDF headless.
#     Target: at least as many entries as zip -FF in every case, more in all.
#  2. Sound archives of every method and both kinds of encryption, and a
#     .docx with a hole of 1 to 1,000 bytes, bytes put in, its directory
#     moved, its end cut off or its end record zeroed: entries that come
#     back byte for byte, against zip -FF's and against those the input still
#     holds whole. Target: every whole entry, never fewer than zip -FF.
#  3. 65,535 entries with the directory zeroed: repair at most the time of
#     zip -FF (median of RUNS paired runs), and at most its peak memory.
#  4. An archive of 2 GiB, cut at 90%: repair's peak resident memory under
#     64 MiB.
#
# Usage: bench/repair_vs_zipff.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n, OFFICE=1)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=$(realpath "${1:-build/cli/zindrel-cli}")
RUNS=${RUNS:-5}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need zip unzip /usr/bin/python3

if [[ ${OFFICE:-0} == 1 ]] && ! command -v soffice >/dev/null; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get install -y -qq --no-install-recommends libreoffice-writer-nogui libreoffice-calc-nogui >/dev/null
fi

CORPUS=$TMP/corpus
mkdir -p "$CORPUS"
/usr/bin/python3 - "$CORPUS" <<'EOF'
import io, os, struct, subprocess, sys, warnings, zipfile, zlib
import docx, openpyxl
from odf.opendocument import OpenDocumentText
from odf.text import P

out = sys.argv[1]
def path(name): return os.path.join(out, name)
def save(name, data):
    with open(path(name), "wb") as f: f.write(data)

d = docx.Document(); d.add_heading("Zindrel", 0)
for i in range(30): d.add_paragraph(f"Paragraph {i} written by python-docx. " * 8)
b = io.BytesIO(); d.save(b); DOCX = b.getvalue()
wb = openpyxl.Workbook(); ws = wb.active
for r in range(1, 400):
    for c in range(1, 6): ws.cell(row=r, column=c, value=r * c)
b = io.BytesIO(); wb.save(b); XLSX = b.getvalue()
doc = OpenDocumentText(); doc.text.addElement(P(text="written by odfpy " * 50)); doc.save(path("odt.odt")); ODT = open(path("odt.odt"), "rb").read(); os.remove(path("odt.odt"))
src = path("src"); os.makedirs(os.path.join(src, "docs"))
for rel, data in {"readme.txt": b"hello\n" * 500, "docs/a.xml": b"<a/>" * 3000, "docs/b.bin": os.urandom(5000)}.items():
    open(os.path.join(src, rel), "wb").write(data)
subprocess.run(["zip", "-q", "-r", path("info.zip"), "."], cwd=src, check=True)
INFO = open(path("info.zip"), "rb").read(); os.remove(path("info.zip"))
with open(path("piped.zip"), "wb") as f:
    subprocess.run(["zip", "-q", "-r", "-", "."], cwd=src, stdout=f, check=True)
PIPED = open(path("piped.zip"), "rb").read(); os.remove(path("piped.zip"))

def eocd(data): return data.rfind(b"PK\x05\x06")
def start_dir(data): return struct.unpack_from("<I", data, eocd(data) + 16)[0]
def zeroed(data):
    e, s = eocd(data), start_dir(data); return data[:s] + bytes(e - s) + data[e:]
def counts(data):
    b = bytearray(data); struct.pack_into("<HHII", b, eocd(data) + 8, 999, 999, 17, 3); return bytes(b)
def infos(data): return zipfile.ZipFile(io.BytesIO(data)).infolist()
def flip(data, index=-1):
    i = infos(data)[index]; n, m = struct.unpack_from("<HH", data, i.header_offset + 26)
    b = bytearray(data); b[i.header_offset + 30 + n + m + 3] ^= 0x40; return bytes(b)
def lose_local(data, index=1):
    i = infos(data)[index]; b = bytearray(data); b[i.header_offset + 1] = ord("X"); return bytes(b)
def unsigned(data):
    # The piped archive's descriptors without their signatures, the directory dropped.
    b = bytearray(data[:start_dir(data)])
    while True:
        at = b.find(b"PK\x07\x08")
        if at < 0: break
        del b[at:at + 4]
    return bytes(b)
def duplicate(data):
    z = zipfile.ZipFile(io.BytesIO(data)); o = io.BytesIO()
    with zipfile.ZipFile(o, "w") as w, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for i in z.infolist(): w.writestr(i, z.read(i.filename))
        w.writestr("word/document.xml", b"<second/>")
    return o.getvalue()
def squeezed_odt(data):
    z = zipfile.ZipFile(io.BytesIO(data)); o = io.BytesIO()
    with zipfile.ZipFile(o, "w") as w:
        for i in z.infolist(): w.writestr(i.filename, z.read(i.filename), compress_type=zipfile.ZIP_DEFLATED)
    return o.getvalue()
def zip64():
    o = io.BytesIO()
    with zipfile.ZipFile(o, "w") as w:
        for i in range(70000): w.writestr(f"d/{i}.txt", b"x")
    return o.getvalue()

save("docx-prefix.docx", b"MZ" + bytes(2000) + DOCX)
stub = path("xlsx-adjusted.xlsx"); save("xlsx-adjusted.xlsx", b"#!/bin/sh\nexit 0\n" + XLSX)
subprocess.run(["zip", "-q", "-A", stub], check=True)
save("docx-junk.docx", DOCX + b"junk" * 300)
for f in (0.3, 0.6, 0.9):
    save(f"docx-cut{int(f*100)}.docx", DOCX[:int(len(DOCX) * f)])
    save(f"xlsx-cut{int(f*100)}.xlsx", XLSX[:int(len(XLSX) * f)])
save("odt-cut80.odt", ODT[:int(len(ODT) * 0.8)])
save("zip-cut50.zip", INFO[:len(INFO) // 2])
save("docx-zeroed.docx", zeroed(DOCX))
save("xlsx-zeroed.xlsx", zeroed(XLSX))
save("zip-zeroed.zip", zeroed(INFO))
save("docx-counts.docx", counts(DOCX))
save("xlsx-counts.xlsx", counts(XLSX))
save("docx-lost-local.docx", lose_local(DOCX))
save("zip-unsigned-descriptors.zip", unsigned(PIPED))
save("zip-piped-cut.zip", PIPED[:int(len(PIPED) * 0.7)])
save("docx-flipped.docx", flip(DOCX))
save("xlsx-flipped.xlsx", flip(XLSX, 2))
save("docx-duplicate.docx", duplicate(DOCX))
save("odt-mimetype-deflated.odt", squeezed_odt(ODT))
save("zip64-70000.zip", zip64())
EOF
rm -rf "$CORPUS/src"

/usr/bin/python3 - "$CLI" "$CORPUS" <<'EOF'
import os, shutil, subprocess, sys, zipfile, zlib
cli, corpus = sys.argv[1], sys.argv[2]
office = shutil.which("soffice")

def good_entries(path):
    """Entries whose data reads back with a correct CRC-32."""
    try:
        z = zipfile.ZipFile(path)
    except Exception:
        return 0
    n = 0
    for i in z.infolist():
        try:
            z.read(i.filename); n += 1
        except Exception:
            pass
    return n

def opens(path):
    try:
        if zipfile.ZipFile(path).testzip() is not None: return False
    except Exception:
        return False
    if subprocess.run(["unzip", "-tqq", path], capture_output=True).returncode != 0: return False
    if office and path.endswith((".docx", ".xlsx", ".odt")):
        outdir = path + ".pdf"
        r = subprocess.run([office, "--headless", "--convert-to", "pdf", "--outdir", outdir, path],
                           capture_output=True, timeout=300)
        converted = r.returncode == 0 and os.path.isdir(outdir) and len(os.listdir(outdir)) > 0
        if not converted: return False
    return True

rows, total_z, total_f, met = [], 0, 0, True
for name in sorted(os.listdir(corpus)):
    src = os.path.join(corpus, name)
    ext = os.path.splitext(name)[1]
    # zip -FF names its output .zip whatever it is given.
    ours, theirs = src + ".zindrel" + ext, src + ".zipff.zip"
    subprocess.run([cli, "repair", src, "-o", ours], capture_output=True)
    with subprocess.Popen(["yes"], stdout=subprocess.PIPE) as yes:
        # Not -q: with it, zip -FF writes an empty archive and says nothing.
        subprocess.run(["zip", "-FF", src, "--out", theirs], stdin=yes.stdout, capture_output=True)
        yes.kill()
    # Under the document's own extension, so that the office suite is asked
    # to open zip -FF's copy as it is asked to open ours.
    if os.path.exists(theirs):
        os.replace(theirs, src + ".zipff" + ext)
        theirs = src + ".zipff" + ext
    z = good_entries(ours) if os.path.exists(ours) else 0
    f = good_entries(theirs) if os.path.exists(theirs) else 0
    zo = os.path.exists(ours) and opens(ours)
    fo = os.path.exists(theirs) and opens(theirs)
    total_z += z; total_f += f
    met = met and z >= f
    rows.append((name, z, f, "yes" if zo else "no", "yes" if fo else "no"))
print(f"{len(rows)} damaged files; entries read back with a correct CRC-32, and whether the copy opens"
      f" (zipfile and unzip -t{', and the office suite converts it' if office else '; office suite not installed, OFFICE=1 installs it'})")
print(f"{'':36} {'entries':>17} {'opens':>13}")
print(f"{'case':36} {'zindrel':>8} {'zip -FF':>8} {'zindrel':>8} {'zip -FF':>8}")
for name, z, f, zo, fo in rows:
    print(f"{name:36} {z:8} {f:8} {zo:>8} {fo:>8}")
more = total_z > total_f
print(f"{'all':36} {total_z:8} {total_f:8}")
print(f"target: >= zip -FF in every case and more in all: {'met' if met and more else 'MISSED'}")
EOF

# Sound archives of every method and both kinds of encryption, and Office
# documents damaged by a hole, an insertion, a moved directory, a cut end or
# a zeroed end record: entries whose local record (header and data) comes
# back byte for byte, in zindrel's copy and in zip -FF's, against those the
# input still holds whole.
/usr/bin/python3 - "$CLI" "$TMP/tables" <<'EOF'
import io, os, struct, subprocess, sys, zipfile
import docx
cli, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)

def records(data):
    """Each entry's name, local record and compressed bytes, as the directory of a sound archive says."""
    z = zipfile.ZipFile(io.BytesIO(data))
    got = []
    for i in z.infolist():
        n, m = struct.unpack_from("<HH", data, i.header_offset + 26)
        at = i.header_offset + 30 + n + m
        got.append((i.filename, data[i.header_offset:at + i.compress_size], data[at:at + i.compress_size]))
    return got

def kept(path, originals):
    """Entries of the input whose compressed bytes the copy holds under their name, byte for byte."""
    try:
        copy = records(open(path, "rb").read())
    except Exception:
        return 0
    have = {name: data for name, _, data in copy}
    return sum(1 for name, _, data in originals if have.get(name) == data)

def mend(src, originals):
    ours, theirs = src + ".zindrel.zip", src + ".zipff.zip"
    for p in (ours, theirs):
        if os.path.exists(p): os.remove(p)
    subprocess.run([cli, "repair", src, "-o", ours], capture_output=True)
    with subprocess.Popen(["yes"], stdout=subprocess.PIPE) as yes:
        subprocess.run(["zip", "-FF", src, "--out", theirs], stdin=yes.stdout, capture_output=True)
        yes.kill()
    return kept(ours, originals), kept(theirs, originals)

# Every method zipfile writes, and an entry of each kind of encryption.
sound = os.path.join(out, "every-method.zip")
text = b"hello hello hello, a line to compress\n" * 200
with zipfile.ZipFile(sound, "w") as z:
    for name, method in (("stored.txt", zipfile.ZIP_STORED), ("deflated.txt", zipfile.ZIP_DEFLATED),
                         ("bzip2.txt", zipfile.ZIP_BZIP2), ("lzma.txt", zipfile.ZIP_LZMA)):
        z.writestr(name, text, compress_type=method)
src = os.path.join(out, "enc.src"); os.makedirs(src, exist_ok=True)
open(os.path.join(src, "traditional.txt"), "wb").write(text)
subprocess.run(["zip", "-q", "-P", "secret", sound, "traditional.txt"], cwd=src, check=True)
# An AES entry as its writers lay it out: method 99, the real method in
# its 0x9901 block, then salt, verifier, ciphertext and a 10-byte code.
data = bytearray(open(sound, "rb").read())
e = data.rfind(b"PK\x05\x06"); count, dsize, doff = struct.unpack_from("<HII", data, e + 10)
payload = os.urandom(16 + 2 + 500 + 10)
extra = struct.pack("<HHH2sBH", 0x9901, 7, 2, b"AE", 3, 8)
name = b"aes.bin"
local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 51, 1, 99, 0, 0x21, 0, len(payload), 500, len(name), len(extra)) + name + extra
central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 51, 51, 1, 99, 0, 0x21, 0, len(payload), 500, len(name),
                      len(extra), 0, 0, 0, 0, doff) + name + extra
directory = bytes(data[doff:doff + dsize]) + central
end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, count + 1, count + 1, len(directory), doff + len(local) + len(payload), 0)
open(sound, "wb").write(bytes(data[:doff]) + local + payload + directory + end)

rows = []
originals = records(open(sound, "rb").read())
z, f = mend(sound, originals)
rows.append(("sound: every method, traditional and AES", len(originals), z, f))

d = docx.Document(); d.add_heading("Zindrel", 0)
for i in range(60): d.add_paragraph(f"Paragraph {i} written by python-docx, with words that vary: {i * 7919}. " * 6)
b = io.BytesIO(); d.save(b); DOCX = b.getvalue()
originals = records(DOCX)
infos = zipfile.ZipFile(io.BytesIO(DOCX)).infolist()
big = max(infos, key=lambda i: i.compress_size)
n, m = struct.unpack_from("<HH", DOCX, big.header_offset + 26)
inside = big.header_offset + 30 + n + m + 50
start = struct.unpack_from("<I", DOCX, DOCX.rfind(b"PK\x05\x06") + 16)[0]
cases = []
for k in (1, 10, 100, 300, 1000):
    if k + 60 < big.compress_size:
        cases.append((f"a hole of {k} bytes in {big.filename}", DOCX[:inside] + DOCX[inside + k:]))
for k in (1, 300):
    cases.append((f"{k} bytes put into {big.filename}", DOCX[:inside] + b"J" * k + DOCX[inside:]))
cases.append(("64 bytes put in before the directory", DOCX[:start] + b"J" * 64 + DOCX[start:]))
cases.append(("cut inside the directory", DOCX[:start + 100]))
zeroed = bytearray(DOCX); zeroed[-22:] = bytes(22)
cases.append(("the end record zeroed", bytes(zeroed)))
for i, (what, damaged) in enumerate(cases):
    path = os.path.join(out, f"damaged{i}.docx")
    open(path, "wb").write(damaged)
    whole = sum(1 for _, record, _ in originals if record in damaged)
    z, f = mend(path, originals)
    rows.append((what, whole, z, f))

print()
print("Entries that come back byte for byte, against those the input holds whole")
print(f"{'case':48} {'whole':>6} {'zindrel':>8} {'zip -FF':>8}")
met = True
for what, whole, z, f in rows:
    met = met and z >= whole and z >= f
    print(f"{what:48} {whole:6} {z:8} {f:8}")
print(f"target: zindrel keeps every whole entry and never fewer than zip -FF: {'met' if met else 'MISSED'}")
EOF

# Speed: 65,535 entries, directory zeroed.
/usr/bin/python3 - "$TMP/many.zip" <<'EOF'
import struct, sys, zipfile
p = sys.argv[1]
with zipfile.ZipFile(p, "w") as z:
    for i in range(65535): z.writestr(f"d/{i:05d}.txt", b"x")
data = bytearray(open(p, "rb").read())
e = data.rfind(b"PK\x05\x06"); s = struct.unpack_from("<I", data, e + 16)[0]
data[s:e] = bytes(e - s)
open(p, "wb").write(data)
EOF
z_times=() f_times=()
for ((i = 0; i < RUNS; i++)); do
  rm -f "$TMP/many.z.zip" "$TMP/many.f.zip"
  z_times+=("$(ms "$CLI" repair "$TMP/many.zip" -o "$TMP/many.z.zip")")
  t0=$(date +%s%N)
  yes | zip -FF "$TMP/many.zip" --out "$TMP/many.f.zip" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  f_times+=("$(awk -v ns="$((t1 - t0))" 'BEGIN { printf "%.1f", ns / 1e6 }')")
done
zr=$(median "${z_times[@]}")
fr=$(median "${f_times[@]}")
recovered=$(/usr/bin/python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' "$TMP/many.z.zip")
echo
printf '%-52s %10s ms   (%s entries recovered)\n' "65,535 entries, directory zeroed: zindrel-cli repair" "$zr" "$recovered"
printf '%-52s %10s ms\n' "                                  zip -FF" "$fr"
printf '%-52s %9sx  %-8s %s\n' "  repair time / zip -FF time" "$(awk -v a="$zr" -v b="$fr" 'BEGIN { printf "%.2f", a / b }')" "<= 1x" \
  "$(verdict "$zr <= $fr")"
z_kib=$(peak_kib "$CLI" repair "$TMP/many.zip" -o "$TMP/many.z2.zip")
f_kib=$(peak_kib sh -c "yes | zip -FF '$TMP/many.zip' --out '$TMP/many.f2.zip' >/dev/null 2>&1; true")
printf '%-52s %8s MiB\n' "65,535 entries, directory zeroed: repair's peak memory" "$(mib "$z_kib")"
printf '%-52s %8s MiB\n' "                                  zip -FF" "$(mib "$f_kib")"
printf '%-52s %9sx  %-8s %s\n' "  repair memory / zip -FF memory" \
  "$(awk -v a="$z_kib" -v b="$f_kib" 'BEGIN { printf "%.2f", a / b }')" "<= 1x" "$(verdict "$z_kib <= $f_kib")"

# Memory: an archive of 2 GiB (eight stored parts of 256 MiB), cut at 90%.
/usr/bin/python3 - "$TMP/big.zip" <<'EOF'
import os, sys, zipfile
p = sys.argv[1]
block = os.urandom(1 << 20)
with zipfile.ZipFile(p, "w", zipfile.ZIP_STORED) as z:
    for part in range(8):
        with z.open(f"part{part}.bin", "w", force_zip64=True) as f:
            for _ in range(256):
                f.write(block)
size = os.path.getsize(p)
with open(p, "r+b") as f:
    f.truncate(size * 9 // 10)
EOF
big_kib=$(peak_kib "$CLI" repair "$TMP/big.zip" -o "$TMP/big.fixed.zip")
big_kept=$(/usr/bin/python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' "$TMP/big.fixed.zip")
printf '%-52s %8s MiB  %-8s %s   (%s bytes in, %s of 8 parts kept)\n' "2 GiB cut at 90%: repair's peak resident memory" \
  "$(mib "$big_kib")" "< 64 MiB" "$(verdict "$(mib "$big_kib") < 64")" "$(stat -c %s "$TMP/big.zip")" "$big_kept"
