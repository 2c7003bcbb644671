#!/usr/bin/env bash
# Installs what is missing, builds Zevrol and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
if [[ -x build/app/zevrol ]]; then
  exec build/app/zevrol "$@"
fi
echo "Built the core library; the desktop program is not part of this build yet."
