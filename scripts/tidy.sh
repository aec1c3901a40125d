#!/usr/bin/env bash
# clang-tidy over the project's sources with the checks in .clang-tidy, on
# the compile commands of a build; fails on any finding.
#   scripts/tidy.sh BUILD [JOBS]
set -uo pipefail
build=${1:?usage: scripts/tidy.sh BUILD [JOBS]}
jobs=${2:-$(nproc)}
top=$(cd "$(dirname "$0")/.." && pwd)
[[ -f "$build/compile_commands.json" ]] || { echo "tidy.sh: no $build/compile_commands.json" >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Every .cpp of the libraries and programs; tests, benchmarks and fuzz
# drivers are left out.
run-clang-tidy-14 -p "$build" -quiet -j "$jobs" "^(?!.*_test\.cpp$)$top/(ifs|fan|render|keyframes|blend|picture|video|export|shell|density|output|png|exr|npz|texts|randomset)/[^/]*\.cpp$" >"$log" 2>&1
status=$?
# Keep the findings, drop clang-tidy's counts of what it suppressed.
grep -v -E '^[0-9]+ warnings? generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^clang-tidy-14 |^$' "$log"
[[ $status -eq 0 ]] && echo "clang-tidy: no findings"
exit $status
