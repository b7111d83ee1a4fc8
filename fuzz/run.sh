#!/usr/bin/env bash
# Runs every fuzz target for a while, each on a scratch copy of its seed corpus (the committed seeds
# are never written to). Fails on the first crash, leak or sanitizer report.
set -euo pipefail
build=$(cd "${1:-build/fuzz}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shopt -s nullglob
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
targets=("$build"/bin/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz/run.sh: no fuzz targets in $build/bin" >&2; exit 1; }
for t in "${targets[@]}"; do
  name=$(basename "$t")
  seeds=$(cat "$here/targets/$name.corpus" 2>/dev/null || echo "")
  mkdir -p "$work/$name/corpus" "$work/$name/device"
  for s in $seeds; do cp -r "$here/corpus/$s/." "$work/$name/corpus/"; done
  echo "fuzz: $name for ${seconds}s"
  (cd "$work/$name" && QUILLET_DEVICE="$work/$name/device" "$t" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 corpus >"$work/$name/log" 2>&1) || {
    tail -n 60 "$work/$name/log"; echo "fuzz: $name FAILED" >&2; exit 1; }
  grep -E '^(stat::number_of_executed_units|#[0-9]+ *DONE)' "$work/$name/log" | tail -n 2 || true
done
echo "fuzz: all targets clean"
