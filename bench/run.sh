#!/usr/bin/env bash
# Runs every benchmark program of a build and prints their output; the figures are the lines
# `figure NAME VALUE`.
set -euo pipefail
build=${1:-build/default}
shopt -s nullglob
status=0
bash "$(dirname "$0")/../scripts/install-deps.sh" bench
for b in "$build"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b" "${@:2}" || status=1
done
exit $status
