#!/usr/bin/env bash
# Installs what is missing, builds Zevrol and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
# Only the program and what it needs (the page, the icon); the tests, the
# benchmarks and the fuzz targets are scripts/test.sh's to build.
cmake --build build -j "$(nproc)" --target zevrol
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Zevrol is built (build/app/zevrol) but there is no display to show its window:" >&2
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Run it from a desktop session." >&2
  exit 1
fi
exec build/app/zevrol "$@"
