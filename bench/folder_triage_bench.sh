#!/usr/bin/env bash
# Triage of a folder tree of documents: `zindrel-cli check --verify-data -r`
# against `find | xargs -P2 -n1 unzip -tqq`, and -j1 against -j2.
#
# The corpus is made here, under $TMP, never kept: N files (500 unless
# given) in ten folders, Word documents (python3-docx), workbooks
# (python3-openpyxl), OpenDocument texts (python3-odf) and plain ZIP files
# (Python's zipfile). One file in twenty is damaged, in turn in one of four
# known ways: a byte of an entry's compressed data flipped, the end cut
# off, the end record's directory offset moved by one, a local header's
# signature broken.
#
# Before timing, both tools' verdicts are counted against what was done:
# how many damaged files each flags, and how many sound files it flags;
# for check, also that each damaged file is flagged under the code that
# names its damage, and that the --summary line's files by code are the
# files' own lines summed. The bench stops when any of that fails.
# Then, paired (A B A B ...), the medians of:
#   check -r -j2 / xargs -P2 unzip -tqq    (both on 2 processes)
#   check -r -j2 --no-package / the same unzip (records and data only,
#                                 which is what unzip -t looks at)
#   check -r -j2 / check -r -j1
#   check -r -j2 / check -r -j2 --no-rules (what the applications' rules
#                                 add; target at most 1.10x)
# and the peak resident memory of check with -j1 and -j2 (/usr/bin/time -v).
#
# Usage: bench/folder_triage_bench.sh [PATH-TO-ZINDREL-CLI] [N]   (RUNS=n, default 5)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
N=${2:-500}
RUNS=${RUNS:-5}
PY=/usr/bin/python3  # Debian's, which has docx, openpyxl and odf (scripts/deps.sh)
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need unzip xargs find
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (Debian package 'time')" >&2; exit 2; }
"$PY" -c 'import docx, openpyxl, odf' 2>/dev/null || { echo "$PY lacks docx, openpyxl or odf; run scripts/deps.sh" >&2; exit 2; }

CORPUS=$TMP/corpus
DAMAGED=$TMP/damaged.txt
"$PY" - "$CORPUS" "$N" "$DAMAGED" <<'PY'
import os, struct, sys, zipfile
import docx, openpyxl
from odf.opendocument import OpenDocumentText
from odf.text import P

root, n, manifest = sys.argv[1], int(sys.argv[2]), sys.argv[3]
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa".split()

def text(i, k):
    return " ".join(words[(i * 7 + j) % len(words)] for j in range(k))

def make(path, i):
    kind = i % 4
    if kind == 0:
        d = docx.Document()
        for p in range(1 + i % 30):
            d.add_paragraph(text(i + p, 20 + p))
        d.save(path + ".docx")
        return path + ".docx"
    if kind == 1:
        wb = openpyxl.Workbook()
        ws = wb.active
        for r in range(1, 2 + (i % 50) * 4):
            ws.append([r, r * i, text(r, 3)])
        wb.save(path + ".xlsx")
        return path + ".xlsx"
    if kind == 2:
        doc = OpenDocumentText()
        for p in range(1 + i % 20):
            doc.text.addElement(P(text=text(i + p, 15)))
        doc.save(path + ".odt")
        return path + ".odt"
    with zipfile.ZipFile(path + ".zip", "w", zipfile.ZIP_DEFLATED) as z:
        for e in range(1 + i % 12):
            z.writestr(f"data/{e}.txt", (text(i + e, 40) + "\n") * (1 + i % 25))
    return path + ".zip"

def damage(path, how):
    data = bytearray(open(path, "rb").read())
    eocd = data.rfind(b"PK\x05\x06")
    with zipfile.ZipFile(path) as z:
        biggest = max(z.infolist(), key=lambda info: info.compress_size)
    if how == "data":
        # A byte in the middle of the largest entry's data.
        name_len, extra_len = struct.unpack_from("<HH", data, biggest.header_offset + 26)
        start = biggest.header_offset + 30 + name_len + extra_len
        data[start + biggest.compress_size // 2] ^= 0x55
    elif how == "cut":
        del data[len(data) * 3 // 5:]
    elif how == "offset":
        offset = struct.unpack_from("<I", data, eocd + 16)[0]
        struct.pack_into("<I", data, eocd + 16, offset + 1)
    elif how == "local":
        data[biggest.header_offset + 2] ^= 0xFF
    open(path, "wb").write(bytes(data))

ways = ["data", "cut", "offset", "local"]
with open(manifest, "w") as m:
    for i in range(n):
        folder = os.path.join(root, f"dept{i % 10}", f"year{2020 + i % 3}")
        os.makedirs(folder, exist_ok=True)
        path = make(os.path.join(folder, f"doc{i:05d}"), i)
        if i % 20 == 7:
            how = ways[(i // 20) % 4]
            damage(path, how)
            m.write(f"{how}\t{path}\n")
PY

total=$(find "$CORPUS" -type f | wc -l)
damaged=$(wc -l < "$DAMAGED")
bytes=$(du -sb "$CORPUS" | cut -f1)
echo "corpus: $total files, $damaged damaged, $((bytes / 1024)) KiB"

# The verdicts first: a tool that flags nothing is fast for nothing.
"$CLI" check --verify-data -r -j2 -q --summary --format json "$CORPUS" > "$TMP/check.jsonl" 2>/dev/null || true
"$PY" - "$TMP/check.jsonl" "$DAMAGED" <<'PY'
import collections, json, sys
flagged = set()
errors = {}  # path: its error codes
summary = None
for line in open(sys.argv[1]):
    r = json.loads(line)
    if "summary" in r:
        summary = r["summary"]
        continue
    errors[r["path"]] = {f["code"] for f in r["findings"] if f["severity"] == "error"}
    if r["outcome"] != "ok" or errors[r["path"]]:
        flagged.add(r["path"])
damaged = dict(reversed(l.rstrip("\n").split("\t")) for l in open(sys.argv[2]))
by_way = collections.Counter(damaged.values())
caught = collections.Counter(how for p, how in damaged.items() if p in flagged)
print(f"check: {len(errors)} files analysed, {len(flagged & damaged.keys())} of {len(damaged)} damaged flagged "
      + "(" + ", ".join(f"{w} {caught[w]}/{by_way[w]}" for w in sorted(by_way)) + "), "
      + f"{len(flagged - damaged.keys())} sound files flagged")

# Each way of damage, under the code that names it: flagged for the
# wrong reason is not caught.
names_it = {
    "data": lambda c: c.startswith("data-"),
    "cut": lambda c: c == "end-record-missing",
    "offset": lambda c: c in ("central-offset-mismatch", "offsets-shifted"),
    "local": lambda c: c == "local-header-missing",
}
named = collections.Counter(how for p, how in damaged.items() if any(map(names_it[how], errors.get(p, ()))))
codes = collections.defaultdict(collections.Counter)
for p, how in damaged.items():
    codes[how].update(errors.get(p, ()))
print("  by code: " + "; ".join(
    f"{w} {named[w]}/{by_way[w]} (" + ", ".join(f"{c} {n}" for c, n in codes[w].most_common()) + ")"
    for w in sorted(by_way)))
# The summary's files by code, against the files' own lines.
from_lines = collections.Counter(c for cs in errors.values() for c in cs)
from_summary = {f["code"]: f["files"] for f in summary["findings"] if f["severity"] == "error"} if summary else None
agree = from_summary == dict(from_lines)
print(f"  summary: {summary['files'] if summary else 0} files, errors by code "
      + ("as the files' lines give them" if agree else f"DIFFER: summary {from_summary}, lines {dict(from_lines)}"))
sys.exit(0 if named == by_way and agree and summary["files"] == len(errors) else 1)
PY
: > "$TMP/unzip.bad"
while IFS= read -r f; do
  unzip -tqq "$f" >/dev/null 2>&1 || printf '%s\n' "$f" >> "$TMP/unzip.bad"
done < <(find "$CORPUS" -type f)
"$PY" - "$TMP/unzip.bad" "$DAMAGED" <<'PY'
import collections, sys
bad = {l.rstrip("\n") for l in open(sys.argv[1])}
damaged = dict(reversed(l.rstrip("\n").split("\t")) for l in open(sys.argv[2]))
by_way = collections.Counter(damaged.values())
caught = collections.Counter(how for p, how in damaged.items() if p in bad)
print(f"unzip -t: {len(bad & damaged.keys())} of {len(damaged)} damaged flagged "
      + "(" + ", ".join(f"{w} {caught[w]}/{by_way[w]}" for w in sorted(by_way)) + "), "
      + f"{len(bad - damaged.keys())} sound files flagged")
PY

# The same output whatever the number of workers, before timing them.
"$CLI" check --verify-data -r -j1 -q "$CORPUS" > "$TMP/j1.txt" 2>&1 || true
"$CLI" check --verify-data -r -j2 -q "$CORPUS" > "$TMP/j2.txt" 2>&1 || true
cmp -s "$TMP/j1.txt" "$TMP/j2.txt" || { echo "check -j1 and -j2 differ" >&2; exit 1; }

# One unzip a file: unzip tests a single archive a run and takes any
# further arguments as names of members within it, so `-n50` would test
# one file in fifty and report the other 49 as members not found.
unzip_all() { find "$CORPUS" -type f -print0 | xargs -0 -P2 -n1 unzip -tqq; }
ratios_unzip=() ratios_jobs=() ratios_records=() ratios_rules=() j2_times=() j1_times=() unzip_times=() records_times=()
for ((i = 0; i < RUNS; i++)); do
  a=$(ms "$CLI" check --verify-data -r -j2 -q "$CORPUS")
  b=$(ms unzip_all)
  c=$(ms "$CLI" check --verify-data -r -j1 -q "$CORPUS")
  d=$(ms "$CLI" check --verify-data --no-package -r -j2 -q "$CORPUS")
  e=$(ms "$CLI" check --verify-data --no-rules -r -j2 -q "$CORPUS")
  ratios_rules+=("$(awk -v a="$a" -v e="$e" 'BEGIN { printf "%.3f", a / e }')")
  j2_times+=("$a") unzip_times+=("$b") j1_times+=("$c") records_times+=("$d")
  ratios_records+=("$(awk -v d="$d" -v b="$b" 'BEGIN { printf "%.3f", d / b }')")
  ratios_unzip+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  ratios_jobs+=("$(awk -v a="$a" -v c="$c" 'BEGIN { printf "%.3f", a / c }')")
done
# check exits 1 on this corpus, so time's status is not pipefail's business.
rss() { { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } | awk -F': ' '/Maximum resident set size/ { print $2 }'; }
j1_kib=$(rss "$CLI" check --verify-data -r -j1 -q "$CORPUS")
j2_kib=$(rss "$CLI" check --verify-data -r -j2 -q "$CORPUS")

echo "check -r -j2: median $(median "${j2_times[@]}") ms; -j1: $(median "${j1_times[@]}") ms;" \
     "xargs -P2 -n1 unzip -tqq: $(median "${unzip_times[@]}") ms ($RUNS paired runs)"
echo "paired ratio check -j2 / unzip -t: median $(median "${ratios_unzip[@]}")"
echo "paired ratio check -j2 --no-package / unzip -t: median $(median "${ratios_records[@]}")" \
     "(records and data only, as unzip -t: $(median "${records_times[@]}") ms)"
echo "paired ratio check -j2 / check -j1: median $(median "${ratios_jobs[@]}")"
rules=$(median "${ratios_rules[@]}")
echo "paired ratio check -j2 / check -j2 --no-rules: median $rules (target <= 1.10: $(verdict "$rules <= 1.10"))"
echo "peak RSS: check -j1 $(mib "$j1_kib") MiB, -j2 $(mib "$j2_kib") MiB"
