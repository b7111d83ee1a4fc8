#!/usr/bin/env bash
# `make run`: start the editor on the default device. The editor program is not built yet, so for now
# this shows what the text tools can do with notes and text files.
set -euo pipefail
build=${1:-build/default}
if [ -x "$build/bin/quillet" ]; then
  exec "$build/bin/quillet" "${@:2}"
fi
cat <<MSG
The editor itself is not part of this build yet. The text core is, through qconv:

  $build/bin/qconv FILE                     print FILE as the editor would show it (UTF-8 on stdout)
  $build/bin/qconv --info FILE              print the encoding the editor records for FILE
  $build/bin/qconv --to Utf8 IN OUT         open IN as the editor does and save it as UTF-8 in OUT
  $build/bin/qconv --help                   all options

MSG
"$build/bin/qconv" --help
