#!/usr/bin/env bash
# OfflineCache write and read of 10,000 ticket-sized records in Chromium, against structuredClone.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/client_cache.mjs
