# What the benchmark scripts share. Source it after `set -euo pipefail`:
# it makes $TMP (removed on exit) and gives the timing, memory and verdict
# helpers, and the two archives the scan benchmarks time.

TMP=$(mktemp -d "${TMPDIR:-/tmp}/zindrel-bench.XXXXXX")
trap 'rm -rf "$TMP"' EXIT

# need TOOL...: stops with status 2 unless every tool is on the PATH.
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
  done
}

# ms CMD...: wall time of one run in milliseconds.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  awk -v ns="$((t1 - t0))" 'BEGIN { printf "%.1f", ns / 1e6 }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# best_ms CMD...: the shortest wall time of $RUNS runs, in milliseconds;
# hyperfine's where it is installed.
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

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# verdict EXPR: "met" when the awk expression holds, else "MISSED".
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi; }

# why CLI ARGS...: where the time of a run goes, printed under a target that
# was missed. First the program's start-up alone (`CLI --version`: loading
# and linking, no work), which no change to the work can win back; then the
# functions taking the most of the run by self time, from perf where it is
# installed and allowed (Debian's linux-perf).
why() {
  local cli=$1
  shift
  echo "  why: start-up alone (\`$(basename "$cli") --version\`, best of $RUNS): $(best_ms "$cli" --version) ms"
  if command -v perf >/dev/null && perf record -q -F 4999 -o "$TMP/why.perf" -- "$cli" "$@" >/dev/null 2>&1; then
    echo "  why: the rest by self time (perf; $(basename "$cli") $*):"
    # The first eight lines taken with sed, not head: head would leave grep
    # writing to a closed pipe, and under pipefail that ends the script.
    perf report -i "$TMP/why.perf" --no-children --sort dso,symbol --stdio 2>/dev/null |
      grep -E '^ +[0-9.]+%' | sed -n 1,8p | sed -E 's/^ +/      /; s/ +/ /g; s/( -)+ *$//'
  else
    echo "  why: no profile: perf is not installed or not allowed here"
  fi
}

# make_scan_archives MANY HUGE: 65,535 tiny stored entries (Python's
# zipfile); and about 4.5 GiB that is a hole followed by a small archive of
# 1,000 entries whose offsets count from its own start, the shape of a
# self-extractor, taking no disk space.
make_scan_archives() {
  python3 - "$1" "$2" <<'PY'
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
PY
}
