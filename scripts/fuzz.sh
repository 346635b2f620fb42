#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang into build/fuzz, seeds their corpora
# (fuzz/make_corpus.py) and runs every target for SECONDS (default 60) at the same time, one
# process each. Prints each target's executions; fails on any finding (crash, sanitizer
# report, leak, timeout, out-of-memory), whose input is kept under build/fuzz/findings until
# the next run.
#   scripts/fuzz.sh [SECONDS]
# FUZZ_TIMEOUT (seconds per input, default 10) and FUZZ_RSS_MB (default 2048) tune the limits.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
jobs="${JOBS:-$(nproc)}"
build=build/fuzz
timeout_s="${FUZZ_TIMEOUT:-10}"
rss_mb="${FUZZ_RSS_MB:-2048}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVRIN_BUILD_FUZZ=ON -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF >/dev/null
targets=(fuzz_exchange fuzz_compare_typed fuzz_template_utils fuzz_matcher fuzz_process
         fuzz_settings fuzz_module_version fuzz_sim_config fuzz_image_readers)
# The targets, and the command and one driver module for the seeds.
cmake --build "$build" -j "$jobs" --target "${targets[@]}" tavrin_cli tavrin_sim_rdrva

data="${TAVRIN_DATA_DIR:-../shared/data}"
rm -rf "$build/seeds"
/usr/bin/python3 fuzz/make_corpus.py "$build/tools/tavrin" "$data" "$build/drivers" "$build/seeds"

declare -A max_len=([fuzz_process]=65536 [fuzz_module_version]=65536 [fuzz_image_readers]=16384)

rm -rf "$build/findings"
mkdir -p "$build/logs" "$build/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAVRIN_CONFIG_DIR="$work/config"  # no settings file of the user is touched
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

declare -A pid
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/seeds/$t"
  args=(-max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb="$rss_mb" -print_final_stats=1
        -artifact_prefix="$build/findings/$t-")
  [[ -n "${max_len[$t]:-}" ]] && args+=(-max_len="${max_len[$t]}")
  "$build/fuzz/bin/$t" "${args[@]}" "$build/corpus/$t" "$build/seeds/$t" >"$build/logs/$t.log" 2>&1 &
  pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  status=0
  wait "${pid[$t]}" || status=$?
  log="$build/logs/$t.log"
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  found=$(ls "$build/findings/$t-"* 2>/dev/null || true)
  if [[ $status -ne 0 || -n "$found" ]]; then
    failed=1
    what=$(grep -m1 -E '^==[0-9]+==ERROR|^SUMMARY|fuzz check failed|ALARM: working on the last Unit|out-of-memory|runtime error' "$log" || true)
    printf '%-22s FAILED after %s executions (exit %s): %s\n' "$t" "${runs:-?}" "$status" "$what"
    for f in $found; do echo "    input: $f"; done
    echo "    log: $log"
  else
    printf '%-22s ok, %s executions in %s s\n' "$t" "${runs:-?}" "$seconds"
  fi
done
exit $failed
