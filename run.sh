#!/usr/bin/env bash
# Installs what is missing, builds Zindrel and opens its window.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINDREL_BUILD_UI=ON >/dev/null
cmake --build build --target zindrel zindrel-cli
exec build/ui/zindrel "$@"
