#!/usr/bin/env bash
# Installs the dependencies, checks the formatting, then builds and runs
# every test: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the same tests optimised without sanitizers
# (as a release is built), the threading tests under ThreadSanitizer, a
# clang build that checks the lock annotations, the installed-package
# consumer (only the headers a host includes are installed, and each
# compiles on its own), the example host and a short run of every fuzz
# target. Every configure fails on a source that no list names
# (cmake/CheckSourceLists.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

echo "== format (clang-format) =="
./scripts/check-format.sh

jobs="${HB_JOBS:-$(nproc)}"
./tests/support/make_test_certs.sh "$PWD/build/test-certs"

echo "== unit tests (address, undefined) =="
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

echo "== unit tests, optimised (release configuration, no sanitizers) =="
cmake --preset release-tests
cmake --build --preset release-tests -j "$jobs"
ctest --preset release-tests -j "$jobs"

echo "== threading tests (thread) =="
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan -j "$jobs"

echo "== lock annotations (clang -Wthread-safety, build only) =="
cmake --preset thread-safety
cmake --build --preset thread-safety -j "$jobs"

echo "== release build, installed package, example host =="
cmake --preset release
cmake --build --preset release -j "$jobs"
cmake -DHB_BINARY_DIR="$PWD/build/release" -DHB_CONSUMER_DIR="$PWD/tests/install/consumer" \
  -DHB_JOBS="$jobs" -P tests/install/run_consumer.cmake
./build/release/examples/example_host

echo "== fuzz targets (short runs) =="
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
shopt -s nullglob
for target in build/fuzz/fuzz/*_fuzz; do
  name="$(basename "$target")"
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  if [ -d "fuzz/corpus/$name" ]; then seeds=("fuzz/corpus/$name"); fi
  echo "-- $name"
  "$target" -max_total_time="${HB_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 "$corpus" "${seeds[@]}" \
    > "build/fuzz/$name.log" 2>&1 || { tail -50 "build/fuzz/$name.log"; exit 1; }
done
echo "== all tests passed =="
