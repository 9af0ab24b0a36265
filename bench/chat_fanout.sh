#!/usr/bin/env bash
# The server's fan-out of one chat message to 50 members' sockets, against 50 pongs on the same
# sockets.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ORVEX_BENCH_CHAT_FANOUT_BIN:-${BUILD:-build}/server/orvex-bench-chat-fanout}"
exec "$bin"
