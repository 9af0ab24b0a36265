#!/usr/bin/env bash
# The client's updates engine applying 10,000 feed updates, against a plain loop doing the same
# bookkeeping.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/realtime_client.mjs
