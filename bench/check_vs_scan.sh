#!/usr/bin/env bash
# Speed and memory of `zindrel-cli check` against `zindrel-cli scan` on the
# two archives bench/scan_vs_zipinfo.sh uses, made here the same way:
#
#  1. 65,535 tiny stored entries (Python's zipfile). `check` scans as `scan`
#     does, keeps the file's rows instead of printing them, then sorts the
#     records' ranges and the names once. Timed against
#     `scan --format json`, both writing to /dev/null, paired: A B A B ...
#     Target: check takes at most half the time of scan (0.5x), on the
#     medians. And scan's JSON against `cat` of that very output, paired
#     the same way: what listing costs beyond writing its bytes. Target:
#     at most 3x.
#
#  2. About 4.5 GiB, sparse: a hole, then a small archive of 1,000 entries
#     whose offsets count from its own start. The scan walks the recorded
#     offsets in the hole and lists nothing; check finds the directory where
#     it must end, before the end record, and walks it there. The hole is what
#     was put in front, so it is not searched. Target: peak RSS under 64 MiB.
#
# Usage: bench/check_vs_scan.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
RUNS=${RUNS:-5}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3

MANY=$TMP/many.zip
HUGE=$TMP/huge.zip
make_scan_archives "$MANY" "$HUGE"

# Check once that each command really does its work before timing it: scan
# lists every line, check finds the many-entry archive sound and the huge
# one shifted by exactly the hole.
rows=$("$CLI" scan --format json "$MANY" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["rows"]))')
[[ $rows == 131070 ]] || { echo "zindrel-cli scan listed $rows rows of 131070" >&2; exit 1; }
many_findings=$("$CLI" check --format json "$MANY" | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(r["outcome"], len([f for f in r["findings"] if f["severity"] != "note"]))')
[[ $many_findings == "ok 0" ]] || { echo "check of the many-entry archive: $many_findings" >&2; exit 1; }
# check exits 1 there: a shifted archive is an error finding.
shift_found=$({ "$CLI" check --format json "$HUGE" || true; } | python3 -c '
import json, sys
r = json.load(sys.stdin)
print(" ".join(str(f["values"]["shift"]) for f in r["findings"] if f["code"] == "offsets-shifted"))')
hole=$(python3 -c 'import os, sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(z.infolist()[0].header_offset)' "$HUGE")
[[ $shift_found == "$hole" ]] || { echo "check of the huge archive found shift '$shift_found', not $hole" >&2; exit 1; }

"$CLI" scan --format json "$MANY" >"$TMP/many.json"
scan_times=() check_times=() cat_times=() start_times=()
for ((i = 0; i < RUNS; i++)); do
  check_times+=("$(ms "$CLI" check --format json "$MANY")")
  scan_times+=("$(ms "$CLI" scan --format json "$MANY")")
  cat_times+=("$(ms cat "$TMP/many.json")")
  start_times+=("$(ms "$CLI" --version)")
done
start_ms=$(median "${start_times[@]}")
scan_ms=$(median "${scan_times[@]}")
check_ms=$(median "${check_times[@]}")
cat_ms=$(median "${cat_times[@]}")
many_kib=$(peak_kib "$CLI" check --format json "$MANY")
huge_ms=$(best_ms "$CLI" check --format json "$HUGE")
huge_kib=$(peak_kib "$CLI" check --format json "$HUGE")

ratio=$(awk -v a="$check_ms" -v b="$scan_ms" 'BEGIN { printf "%.2f", a / b }')
json_ratio=$(awk -v a="$scan_ms" -v b="$cat_ms" 'BEGIN { printf "%.2f", a / b }')
many_mib=$(mib "$many_kib")
huge_mib=$(mib "$huge_kib")
huge_bytes=$(stat -c %s "$HUGE")

echo "median of $RUNS paired runs (the huge archive: best of $RUNS), output to /dev/null"
printf '%-46s %12s  %-10s %s\n' "measure" "value" "target" "result"
printf '%-46s %9s ms\n' "65,535 entries: zindrel-cli scan --format json" "$scan_ms"
printf '%-46s %9s ms\n' "65,535 entries: zindrel-cli check --format json" "$check_ms"
printf '%-46s %11sx  %-10s %s\n' "  check time / scan time" "$ratio" "<= 0.5x" "$(verdict "$ratio <= 0.5")"
if [[ $(verdict "$ratio <= 0.5") == MISSED ]]; then
  # check still builds the list's rows, as scan does, before it lays the
  # records out: the profile shows what that walk costs against the checks.
  why "$CLI" check --format json "$MANY"
  # Both commands read the same 131,070 headers; what is left of each once
  # the start-up they share is taken away.
  awk -v c="$check_ms" -v s="$scan_ms" -v z="$start_ms" 'BEGIN {
    printf "  why: beyond start-up (%s ms, the median of --version in the same runs): check %.1f ms, scan %.1f ms, %.2fx\n", z, c - z, s - z, (c - z) / (s - z) }'
fi
printf '%-46s %9s ms\n' "  cat of scan's JSON output ($(stat -c %s "$TMP/many.json") bytes)" "$cat_ms"
printf '%-46s %11sx  %-10s %s\n' "  scan time / cat time" "$json_ratio" "<= 3x" "$(verdict "$json_ratio <= 3")"
if [[ $(verdict "$json_ratio <= 3") == MISSED ]]; then why "$CLI" scan --format json "$MANY"; fi
printf '%-46s %8s MiB\n' "  check's peak resident memory" "$many_mib"
printf '%-46s %9s ms\n' "$huge_bytes bytes, sparse: check --format json" "$huge_ms"
printf '%-46s %8s MiB  %-10s %s\n' "  peak resident memory" "$huge_mib" "< 64 MiB" "$(verdict "$huge_mib < 64")"
printf '  (offsets shifted by %s bytes, as found)\n' "$shift_found"
