#!/usr/bin/env bash
# Installs what is missing, builds Zindrel and runs every test: the whole
# suite with warnings as errors, then again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the threaded window tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh

jobs=$(nproc)

# Where ccache is installed, builds reuse what an earlier run of any clone
# compiled: paths are taken relative to the clone, so a fresh clone hits too.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINDREL_WERROR=ON -DZINDREL_BUILD_UI=ON "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DZINDREL_SANITIZE=address,undefined "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DZINDREL_SANITIZE=thread "${launcher[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target threaded_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -L threads -j "$jobs"

echo "== fuzzing: each target for 60 s (reproducers in build-fuzz/fuzz-results/)"
fuzz/run.sh 60
