#!/usr/bin/env bash
# Speed of data verification against `unzip -tqq` on three shapes, each
# written by Python's zipfile:
#
#  1. 65,535 tiny stored entries: what each entry costs beyond its data
#     (start-up, walking the directory, reading every local header).
#  2. 20,000 deflated entries of about 5 KB of worksheet-like XML: many
#     small inflations.
#  3. One deflated entry of 1 GiB: inflating and CRC-32 at full speed.
#
# On each, `zindrel-cli check --verify-data` (the structural check, every
# entry inflated and compared, the report) runs paired with `unzip -tqq`,
# A B A B ..., from the page cache. Target: check at least as fast as unzip,
# that is unzip time / check time >= 1, on the medians. verify_bench (built
# with -DZINDREL_BUILD_BENCH=ON) is timed on the 1 GiB entry as well: open,
# scan and verify without the structural check.
#
# Usage: bench/verify_vs_unzip.sh [PATH-TO-VERIFY-BENCH] [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail
. "$(dirname "$0")/common.sh"

BENCH=${1:-build/bench/verify_bench}
CLI=${2:-build/cli/zindrel-cli}
RUNS=${RUNS:-7}
[[ -x $BENCH ]] || { echo "no verify_bench at '$BENCH'; build with -DZINDREL_BUILD_BENCH=ON or pass its path" >&2; exit 2; }
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3 unzip

TINY=$TMP/tiny.zip
SHEETS=$TMP/sheets.xlsx
LARGE=$TMP/large.xlsx

python3 - "$TINY" "$SHEETS" "$LARGE" <<'EOF'
import sys, zipfile
tiny, sheets, large = sys.argv[1:]

with zipfile.ZipFile(tiny, "w") as z:
    for i in range(65535):
        z.writestr(f"d/{i:05d}.txt", b"x")

# Worksheet-like text whose every line carries different numbers, so it
# deflates well but not to nothing.
x = 12345
def rows(first, count):
    global x
    out = []
    for row in range(first, first + count):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(f'<row r="{row}"><c r="A{row}" t="n"><v>{x >> 8}</v></c></row>\n')
    return "".join(out).encode()

with zipfile.ZipFile(sheets, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(20000):
        z.writestr(f"xl/worksheets/sheet{i}.xml", rows(1, 110)[:5000])

size = 2**30
written = row = 0
with zipfile.ZipFile(large, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("xl/worksheets/sheet1.xml", "w") as f:
        while written < size:
            chunk = rows(row + 1, 20000)[: size - written]
            row += 20000
            f.write(chunk)
            written += len(chunk)
EOF

# Check once that each command really does its work before timing it.
for archive in "$TINY" "$SHEETS" "$LARGE"; do
  unzip -tqq "$archive"
  out=$("$CLI" check --verify-data --format json "$archive") || { echo "check found faults in $archive" >&2; exit 1; }
  python3 -c 'import json, sys, zipfile
r = json.loads(sys.argv[1])
assert not any(f["code"].startswith("data-") for f in r["findings"]), r["findings"]
assert r["outcome"] == "ok"' "$out"
done
"$BENCH" "$LARGE" >"$TMP/first" || { cat "$TMP/first"; echo "verify_bench found faults in a sound archive" >&2; exit 1; }

echo "median of $RUNS paired runs, check then unzip, output to /dev/null"
printf '%-44s %10s %10s %9s  %-8s %s\n' "shape" "check ms" "unzip ms" "ratio" "target" "result"
for shape in "65,535 tiny stored entries:$TINY" "20,000 deflated entries of 5 KB:$SHEETS" "one deflated entry of 1 GiB:$LARGE"; do
  name=${shape%%:*}
  archive=${shape#*:}
  c_times=() u_times=()
  for ((i = 0; i < RUNS; i++)); do
    c_times+=("$(ms "$CLI" check --verify-data "$archive")")
    u_times+=("$(ms unzip -tqq "$archive")")
  done
  c=$(median "${c_times[@]}")
  u=$(median "${u_times[@]}")
  ratio=$(awk -v a="$u" -v b="$c" 'BEGIN { printf "%.2f", a / b }')
  printf '%-44s %10s %10s %8sx  %-8s %s\n' "$name" "$c" "$u" "$ratio" ">= 1x" "$(verdict "$ratio >= 1")"
  if [[ $(verdict "$ratio >= 1") == MISSED ]]; then why "$CLI" check --verify-data "$archive"; fi
done

v_times=()
for ((i = 0; i < RUNS; i++)); do v_times+=("$(ms "$BENCH" "$LARGE")"); done
printf '%-44s %10s ms\n' "verify_bench on the 1 GiB entry (no check)" "$(median "${v_times[@]}")"
printf '  (%s)\n' "$(cat "$TMP/first")"
