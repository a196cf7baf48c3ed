#!/usr/bin/env bash
# Builds and runs every test: a normal build and a second build under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short run of each
# fuzz target. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh

JOBS=${JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRANCHDB_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$JOBS")

if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
     -DBRANCHDB_FUZZ=ON -DBRANCHDB_BENCH=OFF >/dev/null
  fuzzers=$(cd tests/fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
  if [ -n "$fuzzers" ]; then
    cmake --build build-fuzz -j "$JOBS" --target $fuzzers
    for f in $fuzzers; do
      echo "fuzzing $f for ${FUZZ_SECONDS:-20}s"
      mkdir -p build-fuzz/corpus-$f
      seeds=tests/fuzz/seeds/${f%_fuzz}
      [ -d "$seeds" ] || seeds=
      build-fuzz/tests/$f -max_total_time=${FUZZ_SECONDS:-20} -rss_limit_mb=2048 \
        build-fuzz/corpus-$f $seeds >build-fuzz/$f.log 2>&1 || { tail -50 build-fuzz/$f.log; exit 1; }
    done
  fi
fi
echo "all tests passed"
