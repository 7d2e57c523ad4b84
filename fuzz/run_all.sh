#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each.
# usage: run_all.sh BUILD_DIR SECONDS
set -euo pipefail
build="$(cd "$1" && pwd)"
seconds="${2:-30}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  mkdir -p "$work/$name"
  echo "-- $name for ${seconds}s"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=0 "$work/$name" 2>"$work/$name.log"); then
    echo "$name found a fault:"
    tail -n 60 "$work/$name.log"
    status=1
  else
    grep -E '^(#[0-9]+\s+DONE|Done)' "$work/$name.log" | tail -n 1 || true
  fi
done
exit $status
