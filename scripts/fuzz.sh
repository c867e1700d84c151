#!/bin/sh
# Runs each fuzz target for a while, starting from its saved inputs; new
# inputs it finds stay in the build folder, findings stop the run there.
# usage: scripts/fuzz.sh <build folder> [seconds per target]
set -e
build=${1:?build folder}
seconds=${2:-180}
root=$(cd "$(dirname "$0")/.." && pwd)
for target in sql redo value; do
    corpus="$build/fuzz-corpus/$target"
    mkdir -p "$corpus" "$build/fuzz-findings/$target"
    echo "fuzz_$target: $seconds s"
    "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$target/" \
        "$corpus" "$root/fuzz/inputs/$target" 2>"$build/fuzz-$target.log" || {
        tail -40 "$build/fuzz-$target.log"
        exit 1
    }
    grep -E "^(Done|stat::number_of_executed_units)" "$build/fuzz-$target.log" || true
done
