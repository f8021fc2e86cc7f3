#!/usr/bin/env bash
# Builds the fuzz targets (AddressSanitizer + UndefinedBehaviorSanitizer,
# libFuzzer, clang) in build-fuzz and runs each for SECONDS from a copy of
# its seed corpus with the shared dictionary. Targets run side by side, one
# per core: each still gets a whole core for its SECONDS, and CI waits for
# half as long on two cores.
#
#   fuzz/run.sh SECONDS [TARGET...]     e.g. fuzz/run.sh 60, fuzz/run.sh 600 fuzz_scan
#
# Prints one line per target (executions, corpus size at the end, crashes)
# and exits 1 when any target crashed, leaked, timed out, ran out of memory
# or reported undefined behaviour, naming the reproducer file. Reproducers
# and logs stay in build-fuzz/fuzz-results/; the committed corpus never grows.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [fuzz_scan|fuzz_check|fuzz_plan|fuzz_extract|fuzz_compare ...]" >&2
  exit 2
fi
seconds=$1
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_scan fuzz_check fuzz_plan fuzz_extract fuzz_compare)

# Longest input each target is given. The scan target reaches past the end
# record search's 64 KiB window so that a signature across two windows is
# tried; the check inflates every entry and decodes every line, and
# extraction writes files per line, so their inputs stay smaller.
declare -A max_len=([fuzz_scan]=140000 [fuzz_check]=32768 [fuzz_plan]=2048 [fuzz_extract]=16384
                      [fuzz_compare]=16384)

build=build-fuzz
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZINDREL_SANITIZE=address,undefined,fuzzer-no-link -DZINDREL_BUILD_FUZZ=ON \
  -DZINDREL_BUILD_UI=OFF -DZINDREL_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

results="$PWD/$build/fuzz-results"
mkdir -p "$results"
work=$(mktemp -d "${TMPDIR:-/tmp}/zindrel-fuzz-run.XXXXXX")
# fuzz_extract makes and removes thousands of folders a second: in memory
# where there is a tmpfs, so that the disk's journal does not set the pace.
sandbox=$(mktemp -d /dev/shm/zindrel-fuzz-sandbox.XXXXXX 2>/dev/null || mktemp -d "$work/sandbox.XXXXXX")
trap 'rm -rf "$work" "$sandbox"' EXIT

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}

for t in "${targets[@]}"; do
  if [ -z "${max_len[$t]:-}" ]; then
    echo "unknown target: $t" >&2
    exit 2
  fi
done

# Runs one target; leaves its summary line in $work/$t.summary and, when it
# failed, the report in $work/$t.failure, so that the output of targets
# running at once is not interleaved.
run_one() {
  local t=$1
  local corpus="$work/corpus-$t"
  local artifacts="$results/$t"
  local log="$results/$t.log"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/"$t"/* "$corpus"/
  rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*

  echo "== $t for ${seconds}s (log: $log)"
  local status=0
  # fuzz_extract makes its sandbox under TMPDIR, which goes when the run
  # ends, crash or not.
  TMPDIR="$sandbox" "$build/fuzz/$t" -dict=fuzz/zip.dict -max_len="${max_len[$t]}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -max_total_time="$seconds" \
    -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?

  local execs size reports found
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  size=$(find "$corpus" -type f | wc -l)
  mapfile -t found < <(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
  reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|property violated' "$log" || true)
  echo "$t: ${execs:-?} executions, corpus ${size} inputs, ${#found[@]} crashes" >"$work/$t.summary"
  if [ "$status" -ne 0 ] || [ "${#found[@]}" -ne 0 ] || [ "$reports" -ne 0 ]; then
    {
      echo "FAILED: $t exited with status $status; the report:"
      grep -E -m 5 -A 12 'ERROR: |runtime error:|property violated' "$log" || tail -30 "$log"
      for f in "${found[@]}"; do
        echo "reproducer: $f   (replay: $build/fuzz/$t $f)"
      done
    } >"$work/$t.failure"
  fi
}

slots=$(nproc)
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait

failed=0
echo "== fuzzing summary"
for t in "${targets[@]}"; do
  if [ -f "$work/$t.summary" ]; then
    cat "$work/$t.summary"
  else
    echo "$t: did not finish"
    failed=1
  fi
  if [ -f "$work/$t.failure" ]; then
    cat "$work/$t.failure" >&2
    failed=1
  fi
done
exit $failed
