#!/usr/bin/env bash
# GET /api/v1/users/me/capabilities under 50 concurrent keep-alive clients, against a static
# answer of the same bytes from the same server (GET /__test/static). Prints both runs, then
# the p99 and the ratio (capabilities rps / static rps, goal >= 0.5) last.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
api=${ORVEX_API_BIN:-$BUILD/server/orvex-api}
load=${ORVEX_SERVER_LOAD_BIN:-$(dirname "$api")/orvex-server-load}
password=${ORVEX_DEMO_PASSWORD:-orvex-demo}

data=$(mktemp -d)
# ORVEX_BENCH_DATABASE=postgresql://… runs the same on PostgreSQL (bench/postgresql.sh).
"$api" --data "$data" ${ORVEX_BENCH_DATABASE:+--database "$ORVEX_BENCH_DATABASE"} --port 0 --demo --test-control \
  ${BENCH_SERVER_THREADS:+--threads "$BENCH_SERVER_THREADS"} >"$data/server.log" 2>&1 &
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

"$load" --port "$port" --login admin --password "$password" \
  --clients "${BENCH_CLIENTS:-50}" --seconds "${BENCH_SECONDS:-5}"
