#!/usr/bin/env bash
# The chat list under 10,000 feed updates against a fresh render, and the chat cache's flush
# against one put, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/chat_client.mjs
