#!/usr/bin/env bash
# The one test command: installs what is missing, builds the native, sanitizer and Windows
# configurations and runs every test (the Windows ones under wine on a private Xvfb).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh || exit 1

jobs=$(nproc)
log_dir=$root/build/logs
mkdir -p "$log_dir"
failed_builds=0
passed=0
failed=0
rerun_passed=()

# Runs one ctest invocation, tees its output and adds its counts to the totals.
run_ctest() {
  local name=$1
  shift
  "$@" 2>&1 | tee "$log_dir/ctest-$name.log"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log_dir/ctest-$name.log" | tail -1)
  if [[ -z "$line" ]]; then
    echo "check: $name tests did not report a summary"
    failed=$((failed + 1))
    return
  fi
  # A test whose result line shows a failure before its passing one passed only on its rerun.
  local test_name
  while read -r test_name; do rerun_passed+=("$test_name"); done < <(awk '
    / Test +#[0-9]+: .* sec$/ {
      match($0, /Test +#[0-9]+: [^ ]+/); id = substr($0, RSTART, RLENGTH); sub(/Test +#[0-9]+: /, "", id)
      if ($0 ~ / Passed +[0-9.]+ sec$/) { if (bad[id]) print id } else bad[id] = 1
    }' "$log_dir/ctest-$name.log")
  local f total
  f=$(sed -E 's/.*, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - f))
  failed=$((failed + f))
}

build() {
  local preset=$1
  echo "== $preset: configure and build"
  if ! { cmake --preset "$preset" >"$log_dir/configure-$preset.log" 2>&1 &&
         cmake --build --preset "$preset" -j "$jobs" >"$log_dir/build-$preset.log" 2>&1; }; then
    tail -n 60 "$log_dir/configure-$preset.log" "$log_dir/build-$preset.log" 2>/dev/null
    echo "check: the $preset build failed"
    failed_builds=$((failed_builds + 1))
    return 1
  fi
}

start=$(date +%s)
if build native; then run_ctest native ctest --preset native -j "$jobs"; fi
if build native-asan; then run_ctest native-asan ctest --preset native-asan -j "$jobs"; fi
# A failed Windows test runs once more, so a failure of wine itself is told apart from a
# failing test, which fails both times; the tests that passed only then are named at the end.
if build windows; then
  run_ctest windows scripts/wine-harness.sh ctest --preset windows -j "$jobs" --repeat until-pass:2
fi
# Coverage-guided fuzzing of every reader of outside input, ZEMBRIO_FUZZ_SECONDS (20) a
# target: a crash, a sanitizer report, a leak or a broken property counts as a failed test.
if build fuzz; then
  while read -r target seeds; do
    work=$(mktemp -d)  # what the run adds, and its scratch files, stay out of the seeds
    mkdir "$work/corpus"
    # shellcheck disable=SC2086
    if TMPDIR=$work "$root/build/fuzz/bin/$target" -max_total_time="${ZEMBRIO_FUZZ_SECONDS:-20}" -timeout=30 \
        -artifact_prefix="$log_dir/$target-" "$work/corpus" $seeds </dev/null >"$log_dir/fuzz-$target.log" 2>&1; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      tail -n 40 "$log_dir/fuzz-$target.log"
      echo "check: $target found a fault; the input is saved as $log_dir/$target-*"
    fi
    echo "fuzz: $target: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log_dir/fuzz-$target.log" | tail -1)"
    rm -rf "$work"
  done <"$root/build/fuzz/fuzz_targets.txt"
fi
echo "check: $(( $(date +%s) - start )) s"
if ((failed_builds)); then
  echo "check: $failed_builds build(s) failed"
  failed=$((failed + failed_builds))
fi
echo "check: ${#rerun_passed[@]} tests passed only when rerun${rerun_passed[*]:+: ${rerun_passed[*]}}"
echo "tests: $passed passed, $failed failed"
((failed == 0))
