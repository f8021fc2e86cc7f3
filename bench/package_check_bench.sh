#!/usr/bin/env bash
# What the package checks cost `zindrel-cli check` on the Word document of
# about 50 MB that the diff bench compares (bench/diff_vs_diffoscope.sh):
# a deflated word/document.xml of about 50 MB (200,000 paragraphs) and four
# stored images of 11 MB, written by Python's zipfile.
#
# check is timed with its package checks and with --no-package, both alone
# and with --verify-data, which inflates every entry anyway. The package
# checks read the XML parts (here the 50 MB document and two small parts) and
# parse them as they inflate; the images they never read. The run is checked
# once before timing: sound, the document gives no finding; with one '&'
# left unescaped near its end, check names the part, the line and the column.
# The file is read once before timing so every run finds it in the page cache.
# Target: check with the package checks at most 1.5x check without them,
# with --verify-data (medians); and the applications' rules, which ride on
# the same parse, at most 1.15x the package checks without them
# (check --no-rules); without --verify-data check reads no data
# at all, so the plain ratio is printed as it is, with the time the package
# checks add. Peak memory is printed too.
#
# Where the target is missed, the profile is printed, and the parser's own
# time over the part from memory (xml_parse_bench): the floor under any
# check that parses it.
#
# Usage: bench/package_check_bench.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs;
#        PARSE=path to xml_parse_bench when it is not in ../bench beside the CLI's build)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
RUNS=${RUNS:-5}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3

DOC=$TMP/big.docx
BAD=$TMP/bad.docx
python3 - "$DOC" "$BAD" <<'PY'
import random, sys, zipfile
out, bad = sys.argv[1], sys.argv[2]
paragraphs = 200_000
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
words = ("report sales north south quarter growth costs revenue margin team plan market product customer "
         "region target forecast budget review result").split()
rng = random.Random(7)
images = [rng.randbytes(11 * 2**20) for _ in range(4)]
text = random.Random(11)
body = [f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document xmlns:w="{W}"><w:body>\n']
for i in range(paragraphs):
    words_ = " ".join(text.choice(words) for _ in range(12))
    body.append(f'<w:p w:rsidR="00{i % 4096:04X}12" w:rsidRDefault="00A1B2C3"><w:pPr><w:spacing w:after="120"/></w:pPr>'
                f'<w:r><w:rPr><w:sz w:val="22"/></w:rPr><w:t xml:space="preserve">{words_}</w:t></w:r></w:p>\n')
body.append('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>\n')
document = "".join(body)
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
document_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                 + "".join(f'<Relationship Id="rId{10 + k}" Type="{REL}/image" Target="media/image{k}.png"/>'
                           for k in range(4)) + '</Relationships>')
# The damaged copy: the last paragraph's text gets a bare '&'.
at = document.rindex("</w:t>")
damaged = document[:at] + " & more" + document[at:]
line = damaged.count("\n", 0, at) + 1
column = at - damaged.rindex("\n", 0, at)
for path, doc in ((out, document), (bad, damaged)):
    with zipfile.ZipFile(path, "w") as z:
        def put(name, data, method=zipfile.ZIP_DEFLATED):
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 1, 9, 30, 0))
            info.compress_type = method
            z.writestr(info, data)
        put("[Content_Types].xml", types)
        put("_rels/.rels", package_rels)
        put("word/document.xml", doc)
        put("word/_rels/document.xml.rels", document_rels)
        for k, image in enumerate(images):
            put(f"word/media/image{k}.png", image, zipfile.ZIP_STORED)
with open(bad + ".where", "w") as f:
    f.write(f"{line} {column}\n")
PY
cat "$DOC" >/dev/null

python3 - "$CLI" "$DOC" "$BAD" <<'PY'
import json, subprocess, sys
cli, doc, bad = sys.argv[1:]
line, column = map(int, open(bad + ".where").read().split())
r = subprocess.run([cli, "check", "--verify-data", "--format", "json", doc], capture_output=True)
assert r.returncode == 0, r.stdout
assert json.loads(r.stdout)["findings"] == [], r.stdout
r = subprocess.run([cli, "check", "--format", "json", bad], capture_output=True)
found = json.loads(r.stdout)["findings"]
assert [f["code"] for f in found] == ["package-xml-malformed"], found
v = found[0]["values"]
assert v["part"] == "word/document.xml" and v["xml_line"] == line, (v, line)
assert column <= v["xml_column"] <= column + 2, (v, column)
PY

declare -A t
for mode in plain verify; do
  extra=()
  [[ $mode == verify ]] && extra=(--verify-data)
  with=() without=() norules=()
  for ((i = 0; i < RUNS; i++)); do
    with+=("$(ms "$CLI" check "${extra[@]}" "$DOC")")
    without+=("$(ms "$CLI" check "${extra[@]}" --no-package "$DOC")")
    norules+=("$(ms "$CLI" check "${extra[@]}" --no-rules "$DOC")")
  done
  t[$mode-with]=$(median "${with[@]}")
  t[$mode-without]=$(median "${without[@]}")
  t[$mode-norules]=$(median "${norules[@]}")
  t[$mode-runs]="with: ${with[*]}; without: ${without[*]}; no rules: ${norules[*]}"
done
peak_with=$(peak_kib "$CLI" check --verify-data "$DOC")
peak_without=$(peak_kib "$CLI" check --verify-data --no-package "$DOC")
xml=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo("word/document.xml").file_size)' "$DOC")
ratio_verify=$(awk -v a="${t[verify-with]}" -v b="${t[verify-without]}" 'BEGIN { printf "%.2f", a / b }')
ratio_plain=$(awk -v a="${t[plain-with]}" -v b="${t[plain-without]}" 'BEGIN { printf "%.2f", a / b }')
ratio_rules=$(awk -v a="${t[plain-with]}" -v b="${t[plain-norules]}" 'BEGIN { printf "%.2f", a / b }')
added=$(awk -v a="${t[plain-with]}" -v b="${t[plain-without]}" 'BEGIN { printf "%.1f", a - b }')

echo "big.docx $(stat -c %s "$DOC") bytes, word/document.xml $xml bytes; median of $RUNS alternating runs"
printf '%-44s %10s ms   (%s)\n' "check" "${t[plain-with]}" "${t[plain-runs]}"
printf '%-44s %10s ms\n' "check --no-package" "${t[plain-without]}"
printf '%-44s %10s ms\n' "check --no-rules" "${t[plain-norules]}"
printf '%-44s %10s ms   (%s)\n' "check --verify-data" "${t[verify-with]}" "${t[verify-runs]}"
printf '%-44s %10s ms\n' "check --verify-data --no-package" "${t[verify-without]}"
printf '%-44s %10s ms\n' "check --verify-data --no-rules" "${t[verify-norules]}"
printf '%-44s %10s ms   %8s MiB / %s MiB\n' "package checks add (plain); peak with/without" "$added" "$(mib "$peak_with")" "$(mib "$peak_without")"
printf '%-44s %10sx  %-8s %s\n' "time with --verify-data: with / without" "$ratio_verify" "<= 1.5x" "$(verdict "$ratio_verify <= 1.5")"
printf '%-44s %10sx  %-8s %s\n' "package checks with rules / without them" "$ratio_rules" "<= 1.15x" "$(verdict "$ratio_rules <= 1.15")"
# Each XML part is inflated once for both (verification takes the package
# reader's reading); what is left is parsing 50 MB of XML, which the
# profile shows.
if [[ $(verdict "$ratio_verify <= 1.5") == MISSED ]]; then
  why "$CLI" check --verify-data "$DOC"
  # The parser's own time over the part, from memory: what no check that
  # parses it can go below. xml_parse_bench is built with
  # -DZINDREL_BUILD_BENCH=ON beside zindrel-cli's build.
  PARSE=${PARSE:-$(dirname "$CLI")/../bench/xml_parse_bench}
  if [[ -x $PARSE ]]; then
    python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("word/document.xml"))' \
      "$DOC" >"$TMP/document.xml"
    read -r parse_ms parse_mbs < <("$PARSE" "$TMP/document.xml" "$RUNS")
    floor=$(awk -v p="$parse_ms" -v b="${t[verify-without]}" 'BEGIN { printf "%.2f", (b + p) / b }')
    echo "  why: the XML parser alone over word/document.xml from memory: $parse_ms ms ($parse_mbs MB/s), best of $RUNS;"
    echo "       added to check --verify-data --no-package that is ${floor}x: no check that parses the part goes below it"
  else
    echo "  why: no xml_parse_bench at '$PARSE' for the parser's own time (build with -DZINDREL_BUILD_BENCH=ON, or PARSE=path)"
  fi
fi
printf '%-44s %10sx  %s\n' "time without --verify-data: with / without" "$ratio_plain" "(check reads no data without them)"
