#!/usr/bin/env bash
# The long form of the reliability suites (the default test run and CI run
# their short form). One suite per command:
#
#   bash scripts/reliability.sh concurrency   # each utility while simulated terminals sell
#   bash scripts/reliability.sh interruption  # each writing program killed at random, many times
#   bash scripts/reliability.sh checker       # the independent checker against damaged copies
#   bash scripts/reliability.sh fuzz          # every libFuzzer target, several minutes each
#   bash scripts/reliability.sh all           # the four, in that order
#
# Sizes (the short form's in brackets): RELIABILITY_ROUNDS rounds of each
# utility with the terminals, each with the next seed (4) [1];
# RELIABILITY_KILLS kills of each program (25) [3]; RELIABILITY_TERMINALS
# simulated terminals (5) [3]; RELIABILITY_PRODUCTS, RELIABILITY_VOUCHERS
# the sample database (1200, 2500); RELIABILITY_SEED the first seed (1);
# FUZZ_SECONDS the time of each fuzz target (300) [20 in scripts/test.sh].
# BUILD_DIR (build) and JOBS (2) as for the other scripts; the fuzz targets
# are built with clang in $BUILD_DIR-fuzz. Each test prints its figures
# ("[figures] ...": transactions, lost updates, kills survived).
set -euo pipefail
cd "$(dirname "$0")/.."
suite=${1:-all}
case $suite in
  concurrency | interruption | checker | fuzz | all) ;;
  *)
    echo "usage: bash scripts/reliability.sh concurrency|interruption|checker|fuzz|all" >&2
    exit 2
    ;;
esac
bash scripts/install_deps.sh
B=${BUILD_DIR:-build}
JOBS=${JOBS:-2}
export RELIABILITY_ROUNDS=${RELIABILITY_ROUNDS:-4}
export RELIABILITY_KILLS=${RELIABILITY_KILLS:-25}
export RELIABILITY_TERMINALS=${RELIABILITY_TERMINALS:-5}

tests() { # tests GTEST-FILTER: the reliability test program, one case after another
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$B" -j "$JOBS" --target reliability_tests
  "$B/tests/reliability_tests" --gtest_filter="$1"
}

fuzz() { # every target of tests/fuzz for FUZZ_SECONDS, one after another
  local f seeds failed=0
  CC=clang CXX=clang++ cmake -S . -B "$B-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DBRANCHDB_FUZZ=ON -DBRANCHDB_BENCH=OFF >/dev/null
  for f in $(cd tests/fuzz && ls *_fuzz.cpp | sed 's/\.cpp$//'); do
    cmake --build "$B-fuzz" -j "$JOBS" --target "$f"
    seeds=tests/fuzz/seeds/${f%_fuzz}
    [ -d "$seeds" ] || seeds=
    mkdir -p "$B-fuzz/corpus-$f" "$B-fuzz/crash-$f"
    # Undefined behaviour stops the run like a crash does.
    if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$B-fuzz/tests/$f" \
      -max_total_time="${FUZZ_SECONDS:-300}" -rss_limit_mb=2048 \
      -artifact_prefix="$B-fuzz/crash-$f/" "$B-fuzz/corpus-$f" $seeds >"$B-fuzz/$f.log" 2>&1; then
      echo "fuzzed $f: $(grep '^Done' "$B-fuzz/$f.log")"
    else
      tail -40 "$B-fuzz/$f.log"
      echo "fuzz target $f failed: the input is in $B-fuzz/crash-$f/, the log $B-fuzz/$f.log"
      failed=1
    fi
  done
  return $failed
}

case $suite in
  concurrency) tests 'Utilities/Concurrency.*' ;;
  interruption) tests 'Programs/Interruption.*' ;;
  checker) tests 'ReliabilityChecker.*' ;;
  fuzz) fuzz ;;
  all)
    tests 'Utilities/Concurrency.*:Programs/Interruption.*:ReliabilityChecker.*'
    fuzz
    ;;
esac
