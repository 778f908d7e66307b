#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: the plain build, then the
# suite again under AddressSanitizer + UBSan, then the threaded core (link, engine, simulator,
# test run, table store, CLI) under ThreadSanitizer. The windows stay out of the TSan pass:
# Debian's Qt is not built for it, and they share no thread of their own.
# VL_TEST_PASSES="plain address thread" picks the passes (all three by default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
passes=${VL_TEST_PASSES:-"plain address thread"}

for pass in $passes; do
  # Optimised without debug information for the plain pass, -O1 with line tables for the
  # sanitizers: quicker to build, and the sanitizers' reports still name the lines.
  case "$pass" in
    plain) dir=build; san=""; flags="-O2" ;;
    address) dir=build-asan; san=address; flags="-O1 -g1" ;;
    thread) dir=build-tsan; san=thread; flags="-O1 -g1" ;;
    *) echo "unknown pass $pass" >&2; exit 2 ;;
  esac
  echo "=== $pass build ($dir)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Check -DCMAKE_CXX_FLAGS_CHECK="$flags" \
    -DVL_SANITIZE="$san" \
    -DVL_BENCH=$([ "$pass" = plain ] && echo ON || echo OFF) >/dev/null
  targets=(all)
  labels=()
  if [ "$pass" = thread ]; then
    targets=(link_tests engine_tests sim_tests vlsim cli_tests vlinstall-cli applogic_tests
      store_tests store_child vl_table_template)
    labels=(-L 'link|engine|sim|cli|applogic|store')
  fi
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  echo "=== $pass tests"
  ASAN_OPTIONS=detect_leaks=1 \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "${labels[@]}"
done
echo "=== all passes succeeded: $passes"
