#!/usr/bin/env bash
# The printed maintenance journal of 300 lifts x 12 completed rows against the same cells as one
# plain table of pdf::Document.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ORVEX_BENCH_MAINTENANCE_JOURNAL_BIN:-${BUILD:-build}/server/orvex-bench-maintenance-journal}"
exec "$bin"
