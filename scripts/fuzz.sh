#!/usr/bin/env bash
# Runs each libFuzzer target for a while over the seeds kept in the repo.
# New inputs go to a working corpus in the build folder, crashes to its
# artifacts/ folder; any crash fails the run.
# usage: scripts/fuzz.sh FUZZ_BUILD_DIR SECONDS
set -euo pipefail
build=$(realpath "$1")
seconds=$2
cd "$(dirname "$0")/.."
mkdir -p "$build/artifacts"

run() {
  local target=$1
  shift
  local log="$build/$target.log" status=0
  mkdir -p "$build/corpus-$target"
  echo "fuzzing $target for $seconds s"
  "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus-$target" "$@" > "$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log"
    return "$status"
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added)" "$log"
}

run params fuzz/corpus/params samples
run filelist fuzz/corpus/list
run check fuzz/corpus/check fuzz/corpus/params samples
