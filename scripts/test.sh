#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite under AddressSanitizer + UBSan
# (the benchmarks are built too, so they keep compiling), then the threaded core (link, engine,
# simulator, test run, table store, CLI) under ThreadSanitizer. The windows stay out of the TSan
# pass: Debian's Qt is not built for it, and they share no thread of their own.
# Then a Release build of the programs (the optimiser's warnings differ), warnings as errors
# like every pass here, packaged as a .deb, checked by lintian and run from an unpacked copy
# (scripts/check-package.sh).
# First of all, the folders' layers are checked (scripts/check-layers.sh).
# Then the Windows pass (scripts/windows.sh build and test: the Windows programs and Qt-free tests
# under Wine), when the Windows libraries are there: VL_WIN_DEPS=FILE.tar.xz|FOLDER, or the cache
# folder that scripts/windows.sh deps makes.
# VL_TEST_PASSES picks the passes: "address thread release" (and "windows", see above) by
# default; "plain" adds an optimised build without sanitizers (the one the demo and the
# benchmarks use).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/check-layers.sh

jobs=$(nproc)
passes=${VL_TEST_PASSES:-"address thread release"}
windows_libraries=${VL_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/vlinstall/win-deps}
if [ -z "${VL_TEST_PASSES:-}" ]; then
  if [ -e "$windows_libraries" ]; then
    passes="$passes windows"
  else
    echo "=== windows pass skipped: no Windows libraries (give VL_WIN_DEPS=FILE.tar.xz|FOLDER, or make them once with scripts/windows.sh deps)"
  fi
fi

for pass in $passes; do
  if [ "$pass" = windows ]; then
    VL_JOBS=$jobs scripts/windows.sh build
    VL_JOBS=$jobs scripts/windows.sh test
    continue
  fi
  if [ "$pass" = release ]; then
    echo "=== release build (build-release)"
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVL_WERROR=ON \
      -DVL_BENCH=OFF >/dev/null
    cmake --build build-release -j "$jobs" --target vlinstall vlinstall-cli vlsim vl_table_template \
      vl_package_docs
    echo "=== package"
    scripts/check-package.sh build-release
    continue
  fi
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
    -DVL_SANITIZE="$san" -DVL_WERROR=ON \
    -DVL_BENCH=$([ "$pass" = thread ] && echo OFF || echo ON) >/dev/null
  targets=(all)
  labels=()
  if [ "$pass" = thread ]; then
    targets=(link_tests engine_tests sim_tests vlsim cli_tests vlinstall-cli applogic_tests
      store_tests store_child vl_table_template history_tests history_child testlist_tests)
    labels=(-L 'link|engine|sim|cli|applogic|store|history|testlist')
  fi
  cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
  echo "=== $pass tests"
  ASAN_OPTIONS=detect_leaks=1 \
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "${labels[@]}"
done
echo "=== all passes succeeded: $passes"
