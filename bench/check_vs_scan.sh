#!/usr/bin/env bash
# Speed and memory of `zindrel-cli check` against `zindrel-cli scan` on the
# two archives bench/scan_vs_zipinfo.sh uses, made here the same way:
#
#  1. 65,535 tiny stored entries (Python's zipfile). `check` scans as `scan`
#     does, keeps the file's rows instead of printing them, then sorts the
#     records' ranges and the names once. Timed against
#     `scan --format json`, both writing to /dev/null.
#     Target: check takes at most 1.5x the time of scan.
#
#  2. About 4.5 GiB, sparse: a hole, then a small archive of 1,000 entries
#     whose offsets count from its own start. The scan walks the recorded
#     offsets in the hole and lists nothing; check finds the directory where
#     it must end, before the end record, and walks it there. The hole is what
#     was put in front, so it is not searched. Target: peak RSS under 64 MiB.
#
# Usage: bench/check_vs_scan.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail

CLI=${1:-build/cli/zindrel-cli}
RUNS=${RUNS:-5}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 2; }

TMP=$(mktemp -d "${TMPDIR:-/tmp}/zindrel-bench.XXXXXX")
trap 'rm -rf "$TMP"' EXIT
MANY=$TMP/many.zip
HUGE=$TMP/huge.zip

python3 - "$MANY" "$HUGE" <<'EOF'
import io, sys, zipfile
many, huge = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(many, "w") as z:
    for i in range(65535):
        z.writestr(f"d/{i:05d}.txt", b"x")
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    for i in range(1000):
        z.writestr(f"part/{i:04d}.xml", b"<p/>")
archive = buf.getvalue()
size = 9 * 2**29  # 4.5 GiB
with open(huge, "wb") as f:
    f.truncate(size - len(archive))  # a hole: no disk space, reads as zeros
    f.seek(size - len(archive))
    f.write(archive)
EOF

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

# best_ms CMD...: the shortest wall time of RUNS runs, in milliseconds.
best_ms() {
  if command -v hyperfine >/dev/null; then
    hyperfine -N -i --runs "$RUNS" --export-json "$TMP/h.json" -- "$(printf '%q ' "$@")" >/dev/null
    python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["min"]))' "$TMP/h.json"
    return
  fi
  local best=0 i t0 t1
  for ((i = 0; i < RUNS; i++)); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    if ((best == 0 || t1 - t0 < best)); then best=$((t1 - t0)); fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.1f", ns / 1e6 }'
}

# peak_kib CMD...: the largest resident set of one run, in KiB.
peak_kib() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f %M -o "$TMP/rss" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$TMP/rss"
  else
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
  fi
}

scan_ms=$(best_ms "$CLI" scan --format json "$MANY")
check_ms=$(best_ms "$CLI" check --format json "$MANY")
many_kib=$(peak_kib "$CLI" check --format json "$MANY")
huge_ms=$(best_ms "$CLI" check --format json "$HUGE")
huge_kib=$(peak_kib "$CLI" check --format json "$HUGE")

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }
ratio=$(awk -v a="$check_ms" -v b="$scan_ms" 'BEGIN { printf "%.2f", a / b }')
many_mib=$(awk -v k="$many_kib" 'BEGIN { printf "%.1f", k / 1024 }')
huge_mib=$(awk -v k="$huge_kib" 'BEGIN { printf "%.1f", k / 1024 }')
huge_bytes=$(stat -c %s "$HUGE")

echo "best of $RUNS runs, output to /dev/null"
printf '%-46s %12s  %-10s %s\n' "measure" "value" "target" "result"
printf '%-46s %9s ms\n' "65,535 entries: zindrel-cli scan --format json" "$scan_ms"
printf '%-46s %9s ms\n' "65,535 entries: zindrel-cli check --format json" "$check_ms"
printf '%-46s %11sx  %-10s %s\n' "  check time / scan time" "$ratio" "<= 1.5x" "$(verdict "$ratio <= 1.5")"
printf '%-46s %8s MiB\n' "  check's peak resident memory" "$many_mib"
printf '%-46s %9s ms\n' "$huge_bytes bytes, sparse: check --format json" "$huge_ms"
printf '%-46s %8s MiB  %-10s %s\n' "  peak resident memory" "$huge_mib" "< 64 MiB" "$(verdict "$huge_mib < 64")"
printf '  (offsets shifted by %s bytes, as found)\n' "$shift_found"
