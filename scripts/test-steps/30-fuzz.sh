#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, replays every kept
# finding in fuzz/regressions/<target>/, then fuzzes each target for a few
# seconds (ZEVROL_FUZZ_SECONDS, default 10) in parallel from seeds made now
# with ssh-keygen, puttygen and openssl. A new finding fails the step and is
# left in fuzz/regressions/<target>/ to be committed as a regression input.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
seconds=${ZEVROL_FUZZ_SECONDS:-10}
build=${ZEVROL_BUILD_DIR:-$repo/build}-fuzz
jobs=${ZEVROL_JOBS:-$(nproc)}

launcher=()
if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 "${launcher[@]}" > /dev/null
cmake --build "$build" -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash fuzz/make_seeds.sh "$work/seeds" > /dev/null

targets=()
for exe in "$build"/fuzz_*; do
  [[ -x "$exe" && -f "$exe" ]] && targets+=("$(basename "$exe")")
done
# Leak checks off: the key target's OpenSSL keeps per-thread state alive on purpose.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0
for t in "${targets[@]}"; do
  kept=$repo/fuzz/regressions/$t
  mkdir -p "$kept"
  mapfile -t inputs < <(find "$kept" -type f ! -name '.keep' | sort)
  if (( ${#inputs[@]} > 0 )); then
    if ! "$build/$t" -runs=1 "${inputs[@]}" > "$work/$t.replay.log" 2>&1; then
      echo "fuzz: $t fails on a kept regression input:"; tail -40 "$work/$t.replay.log"; failed=1
    fi
  fi
done

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$work/seeds/$t"
  "$build/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=65536 \
    -artifact_prefix="$repo/fuzz/regressions/$t/" -print_final_stats=1 \
    "$work/corpus/$t" "$work/seeds/$t" "$repo/fuzz/regressions/$t" > "$work/$t.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz: $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz: $t found a fault (kept in fuzz/regressions/$t/):"; tail -60 "$work/$t.log"; failed=1
  fi
done
exit "$failed"
