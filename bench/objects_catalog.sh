#!/usr/bin/env bash
# The object catalog in Chromium: a search keystroke over 5,000 objects against a plain
# Array.filter, and the catalog's first paint with 5,000 objects against 50.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/objects_catalog.mjs
