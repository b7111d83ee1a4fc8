#!/usr/bin/env bash
# `make run`: start the editor on the default device in its window.
set -euo pipefail
build=${1:-build/default}
exec "$build/bin/quillet" "${@:2}"
