#!/usr/bin/env bash
# Drives the real window with WebKitWebDriver under a private X server and
# session bus, on a fresh database and configuration folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${ZEVROL_BUILD_DIR:-$PWD/build}
if [[ ! -x "$build/app/zevrol" || ! -x "$build/app/zevrol_standin_window" ]]; then
  echo "40-window: $build has no desktop program; build it first" >&2
  exit 1
fi
# A generous screen so the window's own size is never clipped.
exec timeout 600 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  node app/tests/e2e/window_e2e.mjs "$build"
