#!/usr/bin/env bash
# Builds and runs every test: a normal build and a second build under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short run of each
# fuzz target. Installs the Debian packages it needs first. Warnings are
# errors in these builds. Prints the wall and processor time of each stage.
#
#   JOBS=N            parallel compile and test jobs (default: the processors)
#   BUILD_PREFIX=dir  build folders dir, dir-asan, dir-fuzz (default: build)
#   SKIP_FUZZ=1       no fuzzing; FUZZ_SECONDS=N fuzzes each target N seconds
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

JOBS=${JOBS:-$(nproc)}
B=${BUILD_PREFIX:-build}
# The compiler cache (when installed) shares objects between clones of the
# tree in other folders, as CI's are.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# stage NAME COMMAND...: runs the command and records its wall time and the
# processor time (user + system) of everything it ran.
summary=""
tfile=$(mktemp)
trap 'rm -f "$tfile"' EXIT
cpu() { # processor time so far of the commands this shell ran, read by `times`
  awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$tfile"
}
stage() {
  local name=$1 w0 c0 w1 c1 line
  shift
  w0=$(date +%s.%N)
  times >"$tfile"
  c0=$(cpu)
  echo "== $name"
  "$@"
  w1=$(date +%s.%N)
  times >"$tfile"
  c1=$(cpu)
  line=$(awk -v n="$name" -v w0="$w0" -v w1="$w1" -v c0="$c0" -v c1="$c1" \
    'BEGIN { printf "%-12s wall %7.1f s   cpu %7.1f s", n, w1 - w0, c1 - c0 }')
  echo "$line"
  summary="$summary$line"$'\n'
}

build() { # build DIR CMAKE-OPTIONS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DBRANCHDB_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
run_tests() { # run_tests DIR [CTEST-OPTIONS...]
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" "$@")
}

stage build build "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage tests run_tests "$B"

# The sanitizer build builds what the tests need (the benchmarks are left out).
stage asan-build build "$B-asan" -DCMAKE_BUILD_TYPE=Debug -DBRANCHDB_SANITIZE=ON
# Under the sanitizers a killed program is killed once (the normal build
# kills each three times): the sanitizers look for memory faults on the way,
# the normal build for what a kill leaves behind.
# The checker's own case (damage planted in what simulated terminals left,
# then found by the checker) runs in the normal build only: under the
# sanitizers it takes minutes, and the programs it runs (simulated terminals,
# dbftool) run under them in the concurrency cases too.
# The leak check runs with the unit and program tests. The file-server cases
# run without it: its end-of-run pass cannot stop a process that loaded the
# server's client library (and its threads) at run time, and crashes there.
# So do the reliability cases: they run the same programs over and over
# (about a hundred checker runs each), and the check costs every process
# ~70 ms at its end under the sanitizers.
# The programs killed under the sanitizers are those whose kill leaves work
# for the next program to finish (a reorganisation, an index being built);
# the others run whole under them in the program and concurrency cases.
asan_unkilled='pruntaxel|zembolinex|kelvasto|gorvelin|vostrel|tolbanex|quendalp|lurko|possim'
asan_unkilled+='|poshost_cascada|planivex'
asan_tests() {
  ASAN_OPTIONS=detect_leaks=1 run_tests "$B-asan" -LE '^(share|reliability)$'
  ASAN_OPTIONS=detect_leaks=0 run_tests "$B-asan" -L '^(share|reliability)$' \
    -E "^ReliabilityChecker\\.|^Programs/Interruption\\..*/($asan_unkilled)( |\$)"
}
export UBSAN_OPTIONS=print_stacktrace=1
RELIABILITY_KILLS=${RELIABILITY_KILLS_ASAN:-1} stage asan-tests asan_tests
unset ASAN_OPTIONS UBSAN_OPTIONS

fuzz_one() { # fuzz_one TARGET: one target for FUZZ_SECONDS, its log kept
  local f=$1 seeds=tests/fuzz/seeds/${1%_fuzz}
  [ -d "$seeds" ] || seeds=
  mkdir -p "$B-fuzz/corpus-$f" "$B-fuzz/crash-$f"
  # Undefined behaviour stops the run like a crash does; the input that
  # caused it is kept in crash-<target>/.
  if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$B-fuzz/tests/$f" \
    -max_total_time="${FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -artifact_prefix="$B-fuzz/crash-$f/" \
    "$B-fuzz/corpus-$f" $seeds >"$B-fuzz/$f.log" 2>&1; then
    echo "fuzzed $f for ${FUZZ_SECONDS:-20}s"
  else
    tail -50 "$B-fuzz/$f.log"
    echo "fuzz target $f failed (log: $B-fuzz/$f.log, input: $B-fuzz/crash-$f/)"
    return 1
  fi
}
fuzz() { # builds the libFuzzer targets with clang, then runs JOBS of them at a time
  local fuzzers failed=0 f pids=() names=()
  fuzzers=$(cd tests/fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
  [ -n "$fuzzers" ] || return 0
  CC=clang CXX=clang++ cmake -S . -B "$B-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DBRANCHDB_FUZZ=ON -DBRANCHDB_BENCH=OFF -DBRANCHDB_WERROR=ON >/dev/null
  cmake --build "$B-fuzz" -j "$JOBS" --target $fuzzers
  for f in $fuzzers; do
    if [ "${#pids[@]}" -ge "$JOBS" ]; then
      wait "${pids[0]}" || failed=1
      pids=("${pids[@]:1}")
    fi
    fuzz_one "$f" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  return $failed
}
if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  stage fuzz fuzz
fi

echo
echo "stage times (wall, processor time of all jobs):"
printf '%s' "$summary"
echo "all tests passed"
