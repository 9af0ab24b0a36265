#!/usr/bin/env bash
# Serving every file of the built site through the shell's embedded table (lookup + decode +
# headers), against decoding the same Brotli bytes alone. Prints both, then the ratio (goal <= 1.3).
set -euo pipefail
cd "$(dirname "$0")/.."
exec "${ORVEX_BENCH_SHELL_SITE_BIN:-${BUILD:-build}/bench/orvex-bench-shell-site}" "$@"
