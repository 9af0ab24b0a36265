#!/usr/bin/env bash
# p99 of GET /users/me while eight clients export the PDF journal of ~7,400 tickets, against the
# same light load with no export running; the ratio last (goal <= 3).
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ORVEX_BENCH_HEAVY_BIN:-${BUILD:-build}/server/orvex-bench-heavy-jobs}"
exec "$bin"
