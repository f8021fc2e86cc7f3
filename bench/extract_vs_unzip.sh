#!/usr/bin/env bash
# Speed and memory of `zindrel-cli extract` on two archives it makes itself:
#
#  1. 65,535 tiny stored entries (Python's zipfile), every line extracted
#     into a fresh folder: 131,070 files, one per central and one per local
#     record. Timed side by side with `unzip -qq` of the same archive into
#     another fresh folder, which writes half as many files. Runs alternate,
#     and the folders are emptied outside the timed part. Target: at most
#     1.5x unzip's time.
#
#  2. One stored record of 3 GiB whose data is a hole (a sparse file, as a
#     video in a presentation might be before it is filled in), extracted
#     alone. Timed against `cp` of the same file. Targets: peak resident
#     memory under 64 MiB, time within 1.5x of cp's.
#
# Usage: bench/extract_vs_unzip.sh [PATH-TO-ZINDREL-CLI]   (RUNS=n for more runs)
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
RUNS=${RUNS:-5}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3 unzip cp

MANY=$TMP/many.zip
BIG=$TMP/video.pptx

python3 - "$MANY" "$BIG" <<'EOF'
import struct, sys, zipfile
many, big = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(many, "w") as z:
    for i in range(65535):
        z.writestr(f"d/{i:05d}.txt", b"x")
# Written by hand: zipfile would write the 3 GiB of zeros out.
n = 3 * 2**30
name = b"ppt/media/media1.mp4"
with open(big, "wb") as f:
    f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, 0, n, n, len(name), 0) + name)
    f.seek(f.tell() + n)
    cd = f.tell()
    c = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, 0, n, n, len(name),
                    0, 0, 0, 0, 0, 0) + name
    f.write(c)
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(c), cd, 0))
EOF

# Check once that each command does all its work before timing it.
"$CLI" extract --all --to "$TMP/z" "$MANY" >/dev/null
written=$(find "$TMP/z" -type f | wc -l)
[[ $written == 131070 ]] || { echo "zindrel-cli wrote $written files of 131070" >&2; exit 1; }
unzip -qq "$MANY" -d "$TMP/u"
rm -rf "$TMP/z" "$TMP/u"

z_times=() u_times=() ratios=()
for ((i = 0; i < RUNS; i++)); do
  rm -rf "$TMP/z" "$TMP/u"
  sync
  z=$(ms "$CLI" extract --all --to "$TMP/z" "$MANY")
  u=$(ms unzip -qq "$MANY" -d "$TMP/u")
  z_times+=("$z") u_times+=("$u")
  ratios+=("$(awk -v a="$z" -v b="$u" 'BEGIN { printf "%.3f", a / b }')")
done
rm -rf "$TMP/z" "$TMP/u"

big_times=() cp_times=()
for ((i = 0; i < RUNS; i++)); do
  rm -rf "$TMP/b" "$TMP/copy"
  big_times+=("$(ms "$CLI" extract --rows 2 --to "$TMP/b" "$BIG")")
  cp_times+=("$(ms cp "$BIG" "$TMP/copy")")
done
out="$TMP/b/video.pptx/ppt/media/media1.mp4.Bin"
[[ $(stat -c %s "$out") == $((3 * 2**30 + 30 + 20)) ]] || { echo "the 3 GiB record was not written whole" >&2; exit 1; }
rm -rf "$TMP/b"
big_kib=$(peak_kib "$CLI" extract --rows 2 --to "$TMP/b" "$BIG")

z_med=$(median "${z_times[@]}")
u_med=$(median "${u_times[@]}")
r_med=$(median "${ratios[@]}")
big_med=$(median "${big_times[@]}")
cp_med=$(median "${cp_times[@]}")
big_ratio=$(awk -v a="$big_med" -v b="$cp_med" 'BEGIN { printf "%.2f", a / b }')
big_mib=$(mib "$big_kib")

echo "median of $RUNS runs, each into a fresh folder"
printf '%-52s %12s  %-10s %s\n' "measure" "value" "target" "result"
printf '%-52s %9s ms\n' "65,535 entries: zindrel-cli extract --all (131,070 files)" "$z_med"
printf '%-52s %9s ms\n' "65,535 entries: unzip -qq (65,535 files)" "$u_med"
printf '%-52s %11sx  %-10s %s\n' "  zindrel-cli / unzip, run by run" "$r_med" "<= 1.5x" "$(verdict "$r_med <= 1.5")"
printf '%-52s %9s ms\n' "3 GiB stored record, sparse: zindrel-cli extract" "$big_med"
printf '%-52s %9s ms\n' "3 GiB: cp of the same file" "$cp_med"
printf '%-52s %11sx  %-10s %s\n' "  zindrel-cli / cp" "$big_ratio" "<= 1.5x" "$(verdict "$big_ratio <= 1.5")"
printf '%-52s %8s MiB  %-10s %s\n' "  peak resident memory" "$big_mib" "< 64 MiB" "$(verdict "$big_mib < 64")"
