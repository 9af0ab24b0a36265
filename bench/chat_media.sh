#!/usr/bin/env bash
# The chat media loader in Chromium against the local server: 200 photos against a plain pool of
# 4 fetch calls, a 50 MiB video in parts against one plain request, a reload from the disk cache
# against the first load.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/chat_media.mjs
