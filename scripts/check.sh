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
skipped=0
rerun_passed=()
skipped_names=()

# Runs one ctest invocation, tees its output and adds its counts to the totals. ctest counts a
# skipped test as passed ("N% tests passed"); here it is counted, and named, on its own.
run_ctest() {
  local name=$1
  shift
  echo "== $name: test"
  local log=$log_dir/ctest-$name.log
  "$@" 2>&1 | tee "$log"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [[ -z "$line" ]]; then
    echo "check: $name tests did not report a summary"
    failed=$((failed + 1))
    return
  fi
  # From the result lines ("Test #N: NAME ....   Passed   0.1 sec"): a test whose failing result
  # comes before a passing one passed only on its rerun; a test whose result is "***Skipped" was
  # skipped (a skipped test is never rerun).
  local kind test_name s=0
  while read -r kind test_name; do
    if [[ $kind == rerun ]]; then
      rerun_passed+=("$test_name")
    else
      skipped_names+=("$name: $test_name")
      s=$((s + 1))
    fi
  done < <(awk '
    / Test +#[0-9]+: .* sec$/ {
      match($0, /Test +#[0-9]+: [^ ]+/); id = substr($0, RSTART, RLENGTH); sub(/Test +#[0-9]+: /, "", id)
      if (!(id in state)) order[++n] = id
      if ($0 ~ / Passed +[0-9.]+ sec$/) { if (bad[id]) rerun[id] = 1; state[id] = "passed" }
      else if ($0 ~ /\*\*\*Skipped +[0-9.]+ sec$/) state[id] = "skipped"
      else { bad[id] = 1; state[id] = "failed" }
    }
    END {
      for (i = 1; i <= n; i++) {
        if (rerun[order[i]]) print "rerun", order[i]
        if (state[order[i]] == "skipped") print "skipped", order[i]
      }
    }' "$log")
  local f total
  f=$(sed -E 's/.*, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - f - s))
  failed=$((failed + f))
  skipped=$((skipped + s))
}

# Runs one build step with its whole output in a log, showing the build tool's progress
# lines (make's "[ NN%]" once per new figure, ninja's "[N/M]" as they come) and every link.
step() {
  local log=$1
  shift
  "$@" 2>&1 | tee "$log" | awk '
    /^\[ *[0-9]+%\]/ { p = substr($0, 1, index($0, "]")); if (p != last || /Linking/) { print "  " $0; last = p }; fflush(); next }
    /^\[[0-9]+\/[0-9]+\] / { print "  " $0; fflush() }'
}

build() {
  local preset=$1
  echo "== $preset: configure"
  if ! step "$log_dir/configure-$preset.log" cmake --preset "$preset"; then
    tail -n 60 "$log_dir/configure-$preset.log"
    echo "check: the $preset build failed"
    failed_builds=$((failed_builds + 1))
    return 1
  fi
  echo "== $preset: build (log: $log_dir/build-$preset.log)"
  if ! step "$log_dir/build-$preset.log" cmake --build --preset "$preset" -j "$jobs"; then
    tail -n 60 "$log_dir/build-$preset.log"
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
    echo "== fuzz: $target, ${ZEMBRIO_FUZZ_SECONDS:-20} s"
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
if ((skipped)); then
  echo "check: $skipped tests skipped:"
  printf '  %s\n' "${skipped_names[@]}"
fi
echo "check: ${#rerun_passed[@]} tests passed only when rerun${rerun_passed[*]:+: ${rerun_passed[*]}}"
echo "tests: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
