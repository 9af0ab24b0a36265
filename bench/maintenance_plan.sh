#!/usr/bin/env bash
# The maintenance plan of 3,000 lifts: schedule and regime answers against a fixed body of the
# same bytes (p95), and a real month layout against plain INSERTs of its rows.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ORVEX_BENCH_MAINTENANCE_BIN:-${BUILD:-build}/server/orvex-bench-maintenance-plan}"
exec "$bin"
