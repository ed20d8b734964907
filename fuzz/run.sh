#!/usr/bin/env bash
# Builds the settings fuzzer with clang and runs it for a bounded time (seconds, default 60).
# New inputs it finds go to build/fuzz/corpus; the seeds in fuzz/corpus stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/fuzz -j2
mkdir -p build/fuzz/corpus
build/fuzz/fuzz_settings -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=1024 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/ build/fuzz/corpus fuzz/corpus/settings
