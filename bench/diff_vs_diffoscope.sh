#!/usr/bin/env bash
# All three layers of `zindrel-cli diff` on two Word documents of about
# 50 MB, against Debian's diffoscope on the same pair.
#
# The pair is written by Python's zipfile: a word/document.xml of about
# 50 MB (200,000 paragraphs, deflated) and four stored images of 11 MB.
# B has five words inserted, one paragraph added, an rsid changed in every
# 97th paragraph, one byte of one image flipped and its image relationships
# renumbered. What diff must find is checked once, from those edits, before
# timing. diffoscope gets what Debian recommends for a .docx, docx2txt, so
# it compares the text and not a hex dump of the whole file; the bench
# installs both when they are missing (test.sh never does). Runs alternate
# so both see the same machine; the files are read once before timing.
# Targets: zindrel-cli at most 0.5x diffoscope's time (medians), with a
# peak resident memory under 256 MiB.
#
# Usage: bench/diff_vs_diffoscope.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
RUNS=${RUNS:-3}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3

missing=()
command -v diffoscope >/dev/null || missing+=(diffoscope)
command -v docx2txt >/dev/null || missing+=(docx2txt)
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

A=$TMP/a.docx
B=$TMP/b.docx
python3 - "$A" "$B" <<'PY'
import random, sys, zipfile
out_a, out_b = sys.argv[1], sys.argv[2]
paragraphs = 200_000
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
words = ("report sales north south quarter growth costs revenue margin team plan market product customer "
         "region target forecast budget review result").split()
rng = random.Random(7)
changed = set(rng.sample(range(paragraphs), 5))
images = [rng.randbytes(11 * 2**20) for _ in range(4)]

def document(side):
    text = random.Random(11)
    out = [f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="{W}"><w:body>\n']
    for i in range(paragraphs):
        words_ = " ".join(text.choice(words) for _ in range(12))
        if side == "b" and i in changed:
            words_ = words_.replace(" ", " revised ", 1)
        rsid = f"00{i % 4096:04X}{'AB' if side == 'b' and i % 97 == 0 else '12'}"
        out.append(f'<w:p w:rsidR="{rsid}" w:rsidRDefault="00A1B2C3"><w:pPr><w:spacing w:after="120"/></w:pPr>'
                   f'<w:r><w:rPr><w:sz w:val="22"/></w:rPr><w:t xml:space="preserve">{words_}</w:t></w:r></w:p>\n')
        if side == "b" and i == paragraphs // 2:
            out.append('<w:p><w:r><w:t>An inserted paragraph.</w:t></w:r></w:p>\n')
    out.append('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>\n')
    return "".join(out)

types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
         '<Override PartName="/word/document.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
package_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="word/document.xml"/></Relationships>')
for side, path in (("a", out_a), ("b", out_b)):
    first = 10 if side == "a" else 20
    document_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                     + "".join(f'<Relationship Id="rId{first + k}" Type="{REL}/image" Target="media/image{k}.png"/>'
                               for k in range(4))
                     + '</Relationships>')
    with zipfile.ZipFile(path, "w") as z:
        def put(name, data, method=zipfile.ZIP_DEFLATED):
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 1, 9, 30, 0))
            info.compress_type = method
            z.writestr(info, data)
        put("[Content_Types].xml", types)
        put("_rels/.rels", package_rels)
        put("word/document.xml", document(side))
        put("word/_rels/document.xml.rels", document_rels)
        for k, image in enumerate(images):
            if side == "b" and k == 2:
                image = image[:1000] + bytes([image[1000] ^ 1]) + image[1001:]
            put(f"word/media/image{k}.png", image, zipfile.ZIP_STORED)
PY
cat "$A" "$B" >/dev/null

# What it must find, from the edits above.
python3 - "$CLI" "$A" "$B" <<'PY'
import collections, json, subprocess, sys
cli, a, b = sys.argv[1:]
r = subprocess.run([cli, "diff", "--format", "json", "--ignore", "rsid", a, b], capture_output=True)
assert r.returncode == 1, r.returncode
out = json.loads(r.stdout)
kinds = collections.Counter((d["entry"]["a"], d["kind"]) for d in out["differences"] if d["layer"] == "content")
assert kinds[("word/document.xml", "xml-text")] == 5, kinds
assert kinds[("word/document.xml", "xml-element-only-in-b")] == 1, kinds
assert kinds[("word/media/image2.png", "data")] == 1, kinds
assert kinds[("word/_rels/document.xml.rels", "xml-attribute")] == 4, kinds  # the Ids
assert out["counts"]["parts"] == 0, out["counts"]
assert out["hidden"]["rsid"] == len(range(0, 200_000, 97)), out["hidden"]
PY

z_times=() d_times=()
for ((i = 0; i < RUNS; i++)); do
  z_times+=("$(ms "$CLI" diff "$A" "$B")")
  d_times+=("$(ms diffoscope "$A" "$B")")
done
z=$(median "${z_times[@]}")
d=$(median "${d_times[@]}")
ratio=$(awk -v a="$z" -v b="$d" 'BEGIN { printf "%.2f", a / b }')
z_peak=$(peak_kib "$CLI" diff "$A" "$B")
d_peak=$(peak_kib diffoscope "$A" "$B")
xml=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo("word/document.xml").file_size)' "$A")

echo "a.docx $(stat -c %s "$A") bytes, b.docx $(stat -c %s "$B") bytes, word/document.xml $xml bytes; median of $RUNS alternating runs"
printf '%-36s %10s ms   %8s MiB peak   (runs: %s)\n' "zindrel-cli diff (all layers)" "$z" "$(mib "$z_peak")" "${z_times[*]}"
printf '%-36s %10s ms   %8s MiB peak   (runs: %s)\n' "diffoscope" "$d" "$(mib "$d_peak")" "${d_times[*]}"
printf '%-36s %10sx  %-8s %s\n' "time: zindrel-cli / diffoscope" "$ratio" "<= 0.5x" "$(verdict "$ratio <= 0.5")"
printf '%-36s %10s MiB %-8s %s\n' "peak memory of zindrel-cli" "$(mib "$z_peak")" "< 256" "$(verdict "$z_peak < 262144")"
