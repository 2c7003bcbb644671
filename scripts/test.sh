#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests once in
# a normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each step of scripts/test-steps/ in name order (page, fuzzing, window).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

jobs=$(nproc)
export ZEVROL_JOBS=$jobs
# The tests start their own agents; a developer's agent must not answer for them.
unset SSH_AUTH_SOCK
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DZEVROL_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

run_suite build
if [[ "${ZEVROL_SKIP_SANITIZERS:-}" != "1" ]]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-sanitize -DZEVROL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
fi

# Each step gets the normal build's folder; a step that fails fails the run.
for step in scripts/test-steps/*.sh; do
  [[ -e "$step" ]] || continue
  echo "== ${step}"
  ZEVROL_BUILD_DIR="$PWD/build" bash "$step"
done
