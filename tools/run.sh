#!/usr/bin/env bash
# Sets everything up and runs Orvantis on the graphs of the current directory.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$top/tools/setup.sh" >&2
exec "$top/build/orvantis" "$@"
