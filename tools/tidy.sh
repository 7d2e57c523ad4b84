#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy at the top) over the program's sources, with
# the compile commands of a build directory (default: build/, configured
# here if needed). Exits non-zero when it finds anything.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build}"
cmake -S "$top" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# Sources that include generated or system-only headers are still checked;
# only the program's own folders are listed.
# The command line of each file checked is left out: only findings show.
status=0
run-clang-tidy -p "$build" -quiet -j"$(nproc)" \
  "^$top/(app|storage|render|zoom|palette|board|console|picture)/.*\\.cpp\$" >"$build/tidy.log" 2>&1 || status=$?
grep -v -e '^clang-tidy-[0-9]* ' -e '^[0-9]* warnings\? generated\.' "$build/tidy.log" || true
if [ "$status" -eq 0 ]; then echo "clang-tidy: no findings"; fi
exit "$status"
