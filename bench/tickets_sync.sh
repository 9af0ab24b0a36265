#!/usr/bin/env bash
# The server's ticket sync: p95 of a 500-row page from a company of 50,000 tickets, against the
# same bytes as a fixed answer through the same pipeline.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ORVEX_BENCH_TICKETS_SYNC_BIN:-${BUILD:-build}/server/orvex-bench-tickets-sync}"
exec "$bin"
