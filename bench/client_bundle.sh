#!/usr/bin/env bash
# The client's bundle budget: gzip size of the scripts a signed-in /cabinet/tickets/ and the
# sign-in page /login/ load, against the gzip size of all scripts of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/client_bundle.mjs
