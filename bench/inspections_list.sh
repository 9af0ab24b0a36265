#!/usr/bin/env bash
# The inspection list over 10,000 rows: its last page against its first page (p95).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ORVEX_BENCH_INSPECTIONS_BIN:-${BUILD:-build}/server/orvex-bench-inspections-list}"
exec "$bin"
