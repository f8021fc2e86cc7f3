#!/usr/bin/env bash
# Time and peak memory of `zindrel-cli extract` for the deepest entry name a
# ZIP can hold: "a/" 32,766 times and a last "a", 65,533 bytes, one level
# per "a". Two cases:
#
#  1. into a fresh folder: 32,767 folders made, one record at the bottom;
#  2. into the archive's own folder, where the base folder's name is the
#     archive itself: nothing can be made and the record is refused.
#
# Both used to cost far more than the name's length suggests (a gigabyte in
# the first, a cubic walk in the second). Targets: each under 2 s and
# 64 MiB of peak resident memory.
#
# Usage: bench/deep_name_bench.sh [PATH-TO-ZINDREL-CLI]
set -euo pipefail
. "$(dirname "$0")/common.sh"

CLI=${1:-build/cli/zindrel-cli}
[[ -x $CLI ]] || { echo "no zindrel-cli at '$CLI'; build it or pass its path" >&2; exit 2; }
need python3

ZIP=$TMP/deep.zip

python3 - "$ZIP" <<'PY'
import struct, sys, zlib
name = b"a/" * 32766 + b"a"
data = b"deep"
crc = zlib.crc32(data)
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0)
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, crc, len(data), len(data),
                      len(name), 0, 0, 0, 0, 0, 0) + name
body = local + name + data
with open(sys.argv[1], "wb") as f:
    f.write(body + central)
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0))
PY

# run LABEL DIR: seconds and peak KiB of extracting every line into DIR.
run() {
  local status=0
  /usr/bin/time -f "%e %M" -o "$TMP/use" "$CLI" extract --all --to "$2" "$ZIP" >/dev/null 2>"$TMP/err" || status=$?
  read -r secs kib < <(tail -n 1 "$TMP/use")
  printf '%-44s %6s s %8s MiB  exit %d  %s\n' "$1" "$secs" "$(mib "$kib")" \
    "$status" "$(verdict "$secs < 2 && $kib < 65536")"
}

printf '%-44s %8s %12s  %-6s  %s\n' "case (targets: < 2 s, < 64 MiB)" "time" "peak" "" "result"
run "into a fresh folder (32,767 levels made)" "$TMP/out"
levels=$(find "$TMP/out" -type d | wc -l)
files=$(find "$TMP/out" -type f | wc -l)
echo "  folders made: $levels (the destination and the base folder included), files: $files"
rm -rf "$TMP/out"
run "into the archive's own folder (refused)" "$TMP"
