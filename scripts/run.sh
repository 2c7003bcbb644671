#!/usr/bin/env bash
# Installs what is missing, builds Zevrol and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Zevrol is built (build/app/zevrol) but there is no display to show its window:" >&2
  echo "neither DISPLAY nor WAYLAND_DISPLAY is set. Run it from a desktop session." >&2
  exit 1
fi
exec build/app/zevrol "$@"
