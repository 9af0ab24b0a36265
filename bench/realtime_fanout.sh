#!/usr/bin/env bash
# The server's fan-out of one "resource_changed" to 500 sockets, against 500 ping answers on
# the same sockets.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ORVEX_BENCH_REALTIME_FANOUT_BIN:-${BUILD:-build}/server/orvex-bench-realtime-fanout}"
exec "$bin"
