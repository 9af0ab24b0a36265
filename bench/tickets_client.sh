#!/usr/bin/env bash
# The ticket store in Chromium: merging a 10,000-ticket sync answer against a plain Map, and the
# first paint of the cached list after a cold offline start against a bare cache read.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/tickets_client.mjs
