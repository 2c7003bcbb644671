#!/usr/bin/env bash
# The run-time, terminal and session-manager tests once more under
# ThreadSanitizer, in a build folder of their own (only those test programs
# are built), and the command layer's tests of calls running at once: the
# command pool, terminals through commands, installs and their questions,
# the keychain switch. Warnings are the normal build's business: under -fsanitize=thread
# g++ reports false maybe-uninitialized ones.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-tsan
# Asio's fenced blocks use atomic_thread_fence, which ThreadSanitizer does not
# model; its scheduler's mutex already orders handler hand-offs.
flags="-fsanitize=thread -DASIO_DISABLE_FENCED_BLOCK"
jobs=${ZEVROL_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DZEVROL_WERROR=OFF -DZEVROL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
app_programs=(app_dispatch_tests app_commands_terminal_tests app_commands_keys_tests app_commands_vault_tests)
cmake --build "$dir" -j "$jobs" --target runtime_tests ssh_terminal_tests "${app_programs[@]}"

# Kernels with high mmap randomisation break TSan's shadow memory: run without
# address randomisation when the tool for it exists.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/test-steps/15-tsan.supp ${TSAN_OPTIONS:-}"
# Tests that bound the process's resident memory can't hold under
# ThreadSanitizer's shadow memory; the normal suites run them.
skip='-*MemoryStaysBounded*'
status=0
for program in runtime_tests ssh_terminal_tests; do
  echo "== ThreadSanitizer: ${program}"
  "${run[@]}" "$dir/core/tests/$program" --gtest_brief=1 --gtest_filter="$skip" || status=1
done
for program in "${app_programs[@]}"; do
  echo "== ThreadSanitizer: ${program}"
  "${run[@]}" "$dir/app/$program" --gtest_brief=1 --gtest_filter="$skip" || status=1
done
exit $status
