#!/usr/bin/env bash
# The window's figures (bench/window_bench.mjs) under a private X server and
# session bus: bash bench/window_bench.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" node bench/window_bench.mjs "${1:-build}"
