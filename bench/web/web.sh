#!/usr/bin/env bash
# Drawing speed of the web interface in headless Chromium against a running
# `orvane-studio-cli serve`: a folder of 10 000 files (from the `files` answer
# to the side bar drawn, and one keystroke in its filter) and the Record tab of
# a file with 250 values. Goal: under a second each. Prints the medians of
# BENCH_ROUNDS rounds (default 5); BENCH_FILES and BENCH_VALUES change the sizes.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v node >/dev/null || { echo "node is needed (scripts/install-deps)" >&2; exit 1; }
[ -d tests/web/node_modules/playwright-core ] || { echo "playwright-core is missing: scripts/install-deps" >&2; exit 1; }
# STUDIO_CLI names an already built orvane-studio-cli to measure instead.
if [ -n "${STUDIO_CLI:-}" ]; then
  cli="$(realpath "$STUDIO_CLI")"
else
  scripts/build build-bench -DORV_BENCH=ON -DORV_TESTS=OFF >/dev/null
  cli="$PWD/build-bench/bin/orvane-studio-cli"
fi
ORV_CLI="$cli" node bench/web/web-bench.mjs
