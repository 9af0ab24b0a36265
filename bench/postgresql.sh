#!/usr/bin/env bash
# The server on PostgreSQL beside SQLite: the capabilities load and the ticket sync page on
# each database (one process each, same machine), then several processes on one PostgreSQL:
# the capabilities load and the cabinet's mixed load (bench/server_mixed.sh's client) each spread
# over two orvex-api processes against one. Prints every run; the ratios come last (goals:
# PostgreSQL within 2x of SQLite, two processes >= 1.6x one).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
api=${ORVEX_API_BIN:-$BUILD/server/orvex-api}
load=${ORVEX_SERVER_LOAD_BIN:-$(dirname "$api")/orvex-server-load}
mixed_load=${ORVEX_SERVER_MIXED_LOAD_BIN:-$(dirname "$api")/orvex-server-mixed-load}
password=${ORVEX_DEMO_PASSWORD:-orvex-demo}
seconds=${BENCH_SECONDS:-5}
mixed_seconds=${BENCH_MIXED_SECONDS:-30}
# Each process gets a fixed share of the machine, so two of them can show what a second
# process (or machine) adds.
threads=${BENCH_SERVER_THREADS:-2}

work=$(mktemp -d)
pgdir=$(mktemp -u /tmp/orvex-bench-pg-XXXXXX)  # its own folder: the cluster's user must reach it
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  tools/pg-test-cluster stop "$pgdir" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
base=$(tools/pg-test-cluster start "$pgdir")
fresh_db() {  # a new empty database of the cluster
  local name=bench_${RANDOM}_${RANDOM}
  psql -q "$base" -c "CREATE DATABASE $name" >/dev/null
  echo "${base/\/postgres\?//$name?}"
}
field() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p" <<<"$2"; }

echo "-- capabilities, one process"
caps_sqlite=$(bash bench/server_capabilities.sh | tee /dev/stderr | sed -n 's/^capabilities: *//p')
caps_pg=$(ORVEX_BENCH_DATABASE=$(fresh_db) bash bench/server_capabilities.sh | tee /dev/stderr | sed -n 's/^capabilities: *//p')

echo "-- ticket sync page"
sync_bin="${ORVEX_BENCH_TICKETS_SYNC_BIN:-$BUILD/server/orvex-bench-tickets-sync}"
export BENCH_TICKETS=${BENCH_TICKETS:-20000} BENCH_ROUNDS=${BENCH_ROUNDS:-100}
sync_sqlite=$("$sync_bin" | tee /dev/stderr | sed -n 's/^sync page *p50 *\([0-9.]*\) ms *p95 *\([0-9.]*\) ms/\2/p')
sync_pg=$(ORVEX_BENCH_DATABASE=$(fresh_db) "$sync_bin" | tee /dev/stderr | sed -n 's/^sync page *p50 *\([0-9.]*\) ms *p95 *\([0-9.]*\) ms/\2/p')

echo "-- two processes on one PostgreSQL against one, $threads threads each"
db=$(fresh_db)
start_api() {  # start_api NAME [--demo]: sets port_NAME; the process is stopped on exit
  "$api" --data "$work/data" --database "$db" --port 0 --threads "$threads" --test-control "${@:2}" >"$work/$1.log" 2>&1 &
  pids+=($!)
  local port=
  for _ in $(seq 1 200); do
    port=$(sed -n 's#^orvex-api: listening on http://127.0.0.1:\([0-9]*\)/.*#\1#p' "$work/$1.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$work/$1.log" >&2; exit 1; }
  printf -v "port_$1" '%s' "$port"
}
start_api one --demo
start_api two
port1=$port_one port2=$port_two
token=$(curl -s -X POST -H 'Content-Type: application/json' \
  -d "{\"login\":\"admin\",\"password\":\"$password\"}" "http://127.0.0.1:$port1/api/v1/auth/login" |
  sed -n 's/.*"access_token":"\([^"]*\)".*/\1/p')
path=/api/v1/users/me/capabilities
"$load" --port "$port1" --path "$path" --token "$token" --clients 50 --seconds 1 >/dev/null  # warm-up
one=$("$load" --port "$port1" --path "$path" --token "$token" --clients 50 --seconds "$seconds")
echo "one process:          $one"
"$load" --port "$port1" --path "$path" --token "$token" --clients 25 --seconds "$seconds" >"$work/a" &
first_load=$!
"$load" --port "$port2" --path "$path" --token "$token" --clients 25 --seconds "$seconds" >"$work/b"
wait "$first_load"
echo "two processes, each:  $(cat "$work/a")"
echo "                      $(cat "$work/b")"

echo "-- mixed load on the same PostgreSQL: one process, then both, ${mixed_seconds} s each"
mixed_run() {  # mixed_run PORTS: the cabinet line of the mixed-load client
  "$mixed_load" --port "$1" --password "$password" --clients "${BENCH_CLIENTS:-50}" \
    --seconds "$mixed_seconds" --baseline none >"$work/mixed.out" ||
    { cat "$work/mixed.out" >&2; exit 1; }
  sed -n 's/^cabinet start + changes *//p' "$work/mixed.out"
}
mixed_one=$(mixed_run "$port1")
echo "one process:          $mixed_one"
mixed_two=$(mixed_run "$port1,$port2")
echo "two processes:        $mixed_two"
mixed_field() { awk -v n="$1" '{ print $n }' <<<"$2"; }  # 1: req/s, 7: p99 ms

awk -v cs="$(field rps "$caps_sqlite")" -v cp="$(field rps "$caps_pg")" \
    -v ss="$sync_sqlite" -v sp="$sync_pg" \
    -v one="$(field rps "$one")" -v a="$(field rps "$(cat "$work/a")")" -v b="$(field rps "$(cat "$work/b")")" \
    -v m1="$(mixed_field 1 "$mixed_one")" -v m2="$(mixed_field 1 "$mixed_two")" \
    -v q1="$(mixed_field 7 "$mixed_one")" -v q2="$(mixed_field 7 "$mixed_two")" \
    -v cores="$(nproc)" -v threads="$threads" 'BEGIN {
  printf "capabilities rps: sqlite %.0f, postgresql %.0f; ratio sqlite/postgresql %.2fx (goal <= 2)\n", cs, cp, cs / cp
  printf "sync page p95: sqlite %.2f ms, postgresql %.2f ms; ratio postgresql/sqlite %.2fx (goal <= 2)\n", ss, sp, sp / ss
  printf "capabilities rps on %d cores, %d threads per process: one process %.0f, two %.0f; ratio two/one %.2fx (goal >= 1.6)\n", cores, threads, one, a + b, (a + b) / one
  printf "mixed load, %d threads per process: one process %.0f rps (p99 %.2f ms), two %.0f rps (p99 %.2f ms) on %d cores; ratio two/one %.2fx (goal >= 1.6)\n", threads, m1, q1, m2, q2, cores, m2 / m1
}'
