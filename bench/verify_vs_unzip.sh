#!/usr/bin/env bash
# Speed of data verification on one deflated entry of 1 GiB, against
# `unzip -tqq` of the same archive.
#
# The archive is written by Python's zipfile: a worksheet-like text whose
# every line carries different numbers, so it deflates well but not to
# nothing. Both commands read the whole compressed entry, inflate it and
# check its CRC-32; verify_bench (built with -DZINDREL_BUILD_BENCH=ON) also
# opens the file through platform/FileBytes and scans it first, as the
# command line does. Runs alternate so that both see the same machine; the
# file is read once before timing so both find it in the page cache.
# Target: verification at no less than 0.8x unzip's speed, that is
# unzip time / verify_bench time >= 0.8, on the medians. The command users
# run, `zindrel-cli check --verify-data`, is timed beside them: it adds the
# structural check and its report.
#
# Usage: bench/verify_vs_unzip.sh [PATH-TO-VERIFY-BENCH] [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail
. "$(dirname "$0")/common.sh"

BENCH=${1:-build/bench/verify_bench}
CLI=${2:-build/cli/zindrel-cli}
RUNS=${RUNS:-5}
[[ -x $BENCH ]] || { echo "no verify_bench at '$BENCH'; build with -DZINDREL_BUILD_BENCH=ON or pass its path" >&2; exit 2; }
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3 unzip

ARCHIVE=$TMP/large.xlsx

python3 - "$ARCHIVE" <<'EOF'
import sys, zipfile
path = sys.argv[1]
size = 2**30
written = 0
row = 0
x = 12345
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("xl/worksheets/sheet1.xml", "w") as f:
        while written < size:
            lines = []
            for _ in range(20000):
                row += 1
                x = (x * 1103515245 + 12345) & 0xFFFFFFFF
                lines.append(f'<row r="{row}"><c r="A{row}" t="n"><v>{x >> 8}</v></c></row>\n')
            chunk = "".join(lines).encode()[: size - written]
            f.write(chunk)
            written += len(chunk)
EOF

# Check once that each command really does its work before timing it.
"$BENCH" "$ARCHIVE" >"$TMP/first" || { cat "$TMP/first"; echo "verify_bench found faults in a sound archive" >&2; exit 1; }
unzip -tqq "$ARCHIVE"
"$CLI" check --verify-data "$ARCHIVE" >/dev/null || { echo "zindrel-cli check found faults in a sound archive" >&2; exit 1; }
read -r entries uncompressed compressed <<<"$(python3 -c 'import sys, zipfile
i = zipfile.ZipFile(sys.argv[1]).infolist()
print(len(i), i[0].file_size, i[0].compress_size)' "$ARCHIVE")"

v_times=() u_times=() c_times=()
for ((i = 0; i < RUNS; i++)); do
  v_times+=("$(ms "$BENCH" "$ARCHIVE")")
  u_times+=("$(ms unzip -tqq "$ARCHIVE")")
  c_times+=("$(ms "$CLI" check --verify-data "$ARCHIVE")")
done
v=$(median "${v_times[@]}")
u=$(median "${u_times[@]}")
c=$(median "${c_times[@]}")
ratio=$(awk -v a="$u" -v b="$v" 'BEGIN { printf "%.2f", a / b }')
cratio=$(awk -v a="$u" -v b="$c" 'BEGIN { printf "%.2f", a / b }')

echo "$entries entry, $uncompressed bytes deflated to $compressed; median of $RUNS alternating runs"
printf '%-36s %10s ms   (runs: %s)\n' "verify_bench (open, scan, verify)" "$v" "${v_times[*]}"
printf '%-36s %10s ms   (runs: %s)\n' "unzip -tqq" "$u" "${u_times[*]}"
printf '%-36s %10s ms   (runs: %s)\n' "zindrel-cli check --verify-data" "$c" "${c_times[*]}"
printf '%-36s %10sx  %-8s %s\n' "speed: unzip time / verify time" "$ratio" ">= 0.8x" "$(verdict "$ratio >= 0.8")"
printf '%-36s %10sx  %-8s %s\n' "speed: unzip time / check time" "$cratio" ">= 0.8x" "$(verdict "$cratio >= 0.8")"
printf '  (%s)\n' "$(cat "$TMP/first")"
