#!/usr/bin/env bash
# Runs the viewer under valgrind's memcheck in its own Xvfb: it starts, draws,
# is resized and closed, is destroyed from outside, loses its X server, and
# must show no invalid read or write and no definite leak outside Mesa's
# driver (valgrind's status 99 fails the run's status check).
# usage: scripts/memcheck.sh PATH/TO/ifsmorph
set -euo pipefail
exe=$(realpath "$1")
cd "$(dirname "$0")/.."
log=$(dirname "$exe")/memcheck.log
driver=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -n 1)

# The driver is preloaded so that its frames have names at exit.
export IFSMORPH_WRAPPER="env LD_PRELOAD=$driver valgrind --error-exitcode=99 --leak-check=full \
--show-leak-kinds=definite --errors-for-leak-kinds=definite \
--suppressions=$PWD/shell/valgrind.supp --log-file=$log"
if python3 shell/window_test.py "$exe" Close ClosedFromOutside; then
  grep -E "ERROR SUMMARY|definitely lost" "$log"
else
  cat "$log"
  exit 1
fi
