#!/usr/bin/env bash
# The shell's cold start to the sign-in page's first paint and its memory once signed in,
# against a bare Qt WebEngine window on the same packed site (bench/shell/bare_window.cpp).
# Prints both, then the ratio of the cold starts (goal <= 1.3).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node --experimental-websocket --no-warnings bench/shell_start.mjs
