#!/usr/bin/env bash
# Speed and memory of `zindrel-cli scan` on two archives it makes itself:
#
#  1. 65,535 tiny stored entries, the most a 16-bit entry count allows,
#     written by Python's zipfile. Timed against `zipinfo -v` of the same
#     archive, both writing to /dev/null. Target: at least 3x faster.
#
#  2. About 4.5 GiB, sparse: a hole followed by a small valid archive
#     (1,000 entries, zipfile). Without ZIP64 no archive can point at records
#     beyond 4 GiB, so this has the shape a self-extractor gets when its stub
#     is put in front with `cat`: every offset inside the archive counts from
#     the archive's own start, the end record sits at the very end of the
#     file. The tool has to find that record 4.5 GiB in (its offset shown in
#     full), then walks its 1,000 steps from the recorded directory offset,
#     which lies in the hole: each step is "not a central header" and moves
#     on by 46 bytes. What is measured is what a file of this size costs:
#     opening it, the backwards search at its end and the walk, without
#     reading the file whole. Targets: under 50 ms, peak RSS under 64 MiB.
#
# Usage: bench/scan_vs_zipinfo.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
RUNS=${RUNS:-5}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3 zipinfo

MANY=$TMP/many.zip
HUGE=$TMP/huge.zip
make_scan_archives "$MANY" "$HUGE"

# Check once that each command really does its work before timing it.
rows=$("$CLI" scan --format json "$MANY" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["rows"]))')
[[ $rows == 131070 ]] || { echo "zindrel-cli listed $rows rows of 131070" >&2; exit 1; }
zipinfo -v "$MANY" >/dev/null
end_line=$("$CLI" scan --format json "$HUGE" | python3 -c 'import json,sys; print(json.load(sys.stdin)["memo"][2])')

zindrel_ms=$(best_ms "$CLI" scan --format json "$MANY")
zipinfo_ms=$(best_ms zipinfo -v "$MANY")
huge_ms=$(best_ms "$CLI" scan --format json "$HUGE")
huge_kib=$(peak_kib "$CLI" scan --format json "$HUGE")

ratio=$(awk -v a="$zipinfo_ms" -v b="$zindrel_ms" 'BEGIN { printf "%.1f", a / b }')
huge_mib=$(mib "$huge_kib")
huge_bytes=$(stat -c %s "$HUGE")

echo "best of $RUNS runs, output to /dev/null"
printf '%-44s %12s  %-10s %s\n' "measure" "value" "target" "result"
printf '%-44s %9s ms\n' "65,535 entries: zindrel-cli scan --format json" "$zindrel_ms"
printf '%-44s %9s ms\n' "65,535 entries: zipinfo -v" "$zipinfo_ms"
printf '%-44s %11sx  %-10s %s\n' "  zipinfo time / zindrel-cli time" "$ratio" ">= 3x" "$(verdict "$ratio >= 3")"
printf '%-44s %9s ms  %-10s %s\n' "$huge_bytes bytes, sparse: zindrel-cli json" "$huge_ms" "< 50 ms" "$(verdict "$huge_ms < 50")"
printf '%-44s %8s MiB  %-10s %s\n' "  peak resident memory" "$huge_mib" "< 64 MiB" "$(verdict "$huge_mib < 64")"
printf '  (%s)\n' "$end_line"
