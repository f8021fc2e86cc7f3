#!/usr/bin/env bash
# The records layer of `zindrel-cli diff` on two archives of 65,535 entries
# that differ in 100 of them.
#
# Both are written by Python's zipfile with the same names, times and
# order; in B, 100 entries spread over the directory hold other bytes of
# the same length, so their CRC-32s differ and nothing else does. The run is
# checked once before timing: exactly those 100 entries, each with its
# central and local CRC-32, must be reported. Both files are read once
# before timing so every run finds them in the page cache.
# Target: the records layer under 0.5 s (median of the runs), the whole of
# it: opening, scanning and checking both files, and comparing.
#
# Usage: bench/diff_records_bench.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
RUNS=${RUNS:-7}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3

A=$TMP/a.xlsx
B=$TMP/b.xlsx
python3 - "$A" "$B" <<'PY'
import sys, zipfile
a, b = sys.argv[1], sys.argv[2]
changed = set(range(300, 65535, 655))
assert len(changed) == 100
with zipfile.ZipFile(a, "w") as za, zipfile.ZipFile(b, "w") as zb:
    for i in range(65535):
        name = f"xl/worksheets/sheet{i:05d}.xml"
        # One ZipInfo each: zipfile keeps the object it writes and fills in
        # its CRC-32 and offset.
        za.writestr(zipfile.ZipInfo(name, date_time=(2024, 3, 1, 9, 30, 0)), b"<x/>")
        zb.writestr(zipfile.ZipInfo(name, date_time=(2024, 3, 1, 9, 30, 0)), b"<y/>" if i in changed else b"<x/>")
PY
cat "$A" "$B" >/dev/null

# What it must say, worked out from the edit: two CRC-32 fields of each of
# the 100 entries, on the records layer, and nothing else.
python3 - "$CLI" "$A" "$B" <<'PY'
import json, subprocess, sys
cli, a, b = sys.argv[1:]
r = subprocess.run([cli, "diff", "--layer", "records", "--format", "json", a, b], capture_output=True)
assert r.returncode == 1, r.returncode
d = json.loads(r.stdout)["differences"]
fields = {(x["record"], x["field"]) for x in d}
entries = {x["entry"]["a"] for x in d}
assert fields == {("central", "crc-32"), ("local", "crc-32")}, fields
assert len(entries) == 100 and len(d) == 200, (len(entries), len(d))
PY

times=()
for ((i = 0; i < RUNS; i++)); do times+=("$(ms "$CLI" diff --layer records "$A" "$B")"); done
t=$(median "${times[@]}")
all=$(ms "$CLI" diff "$A" "$B")
peak=$(peak_kib "$CLI" diff --layer records "$A" "$B")

echo "65,535 entries each, 100 differing; median of $RUNS runs"
printf '%-40s %10s ms   (runs: %s)\n' "zindrel-cli diff --layer records" "$t" "${times[*]}"
printf '%-40s %10s MiB\n' "  its peak resident memory" "$(mib "$peak")"
printf '%-40s %10s ms   (one run, for comparison)\n' "zindrel-cli diff (all layers)" "$all"
printf '%-40s %10s ms  %-8s %s\n' "records layer" "$t" "< 500" "$(verdict "$t < 500")"
