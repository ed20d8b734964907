#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for its share of a bounded time (seconds, default
# 60): two thirds for the settings file, whose store has the more to explore, one third for the
# history's manifest reader. New inputs they find go to build/fuzz/corpus/<name>; the seeds in
# fuzz/corpus stay as they are. Ends with the first failure, as libFuzzer reports it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
manifest_seconds=$((seconds / 3 > 0 ? seconds / 3 : 1))
settings_seconds=$((seconds - manifest_seconds > 0 ? seconds - manifest_seconds : 1))
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/fuzz -j2
run() {
  local name=$1 harness=$2 time=$3
  mkdir -p "build/fuzz/corpus/$name"
  echo "== $harness for $time s"
  "build/fuzz/$harness" -max_total_time="$time" -max_len=8192 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/$name-" "build/fuzz/corpus/$name" \
    "fuzz/corpus/$name"
}
run settings fuzz_settings "$settings_seconds"
run manifest fuzz_manifest "$manifest_seconds"
