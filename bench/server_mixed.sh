#!/usr/bin/env bash
# The server under the cabinet's own traffic for 30 s: 50 keep-alive clients signed in as the
# demo roles, each repeating users/me, capabilities and a sync page and changing a ticket every
# 3 s, against the same clients asking the static answer (GET /__test/static). Prints both runs,
# then p99 (goal <= 3x the static one) and throughput (goal >= 0.5 of the static one).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
api=${ORVEX_API_BIN:-$BUILD/server/orvex-api}
load=${ORVEX_SERVER_MIXED_LOAD_BIN:-$(dirname "$api")/orvex-server-mixed-load}
password=${ORVEX_DEMO_PASSWORD:-orvex-demo}

data=$(mktemp -d)
"$api" --data "$data" --port 0 --demo --test-control >"$data/server.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$data"' EXIT
port=
for _ in $(seq 1 200); do
  port=$(sed -n 's#^orvex-api: listening on http://127.0.0.1:\([0-9]*\)/.*#\1#p' "$data/server.log")
  [ -n "$port" ] && break
  kill -0 $pid 2>/dev/null || { cat "$data/server.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "server did not start" >&2; cat "$data/server.log" >&2; exit 1; }

"$load" --port "$port" --password "$password" \
  --clients "${BENCH_CLIENTS:-50}" --seconds "${BENCH_SECONDS:-30}"
