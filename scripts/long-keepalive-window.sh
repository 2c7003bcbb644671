#!/usr/bin/env bash
# By hand only, never in CI (over 11 minutes): a host added in the real
# window with a new host's keep-alive keeps an idle shell and a busy one
# connected for MINUTES (10 unless given) against a real sshd on 127.0.0.1.
#   scripts/long-keepalive-window.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEVROL_BUILD_DIR:-$PWD/build}
if [[ ! -x "$build/app/zevrol" || ! -x "$build/app/zevrol_e2e_sshd" ]]; then
  echo "long-keepalive: $build has no zevrol or zevrol_e2e_sshd; build them first" >&2
  exit 1
fi
minutes=${1:-10}
# DEBUG makes sshd log each keep-alive it answers.
export ZEVROL_E2E_SSHD_LOG_LEVEL=${ZEVROL_E2E_SSHD_LOG_LEVEL:-DEBUG}
exec timeout $(( (minutes + 5) * 60 )) dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
  node app/tests/e2e/long_keepalive.mjs "$build" "$minutes"
