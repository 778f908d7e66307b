#!/usr/bin/env bash
# The Windows programs, cross-built on Debian with mingw-w64 and run under Wine.
#   scripts/windows.sh deps   builds the Windows libraries from Debian's source packages into the
#                             cache folder (once: about 20 minutes with VL_JOBS=4, 66 CPU
#                             minutes, qtbase most of it; a library built before is skipped)
#   scripts/windows.sh build  configures and builds build-windows/ (the window program, the CLI,
#                             the simulator and the tests that run under Wine) and fills
#                             build-windows/deploy/ with them and every DLL and plugin they load
#   scripts/windows.sh package  makes build-windows/vlinstall-setup-VERSION.exe with NSIS from the
#                             deploy folder (scripts/windows-package.sh)
#   scripts/windows.sh test   the Windows pass: the Qt-free tests under wine64 through ctest, the
#                             CLI end to end against the Linux vlsim on a COM port mapped to its
#                             pseudo-terminal and over tcp:, the wire conformance check, and the
#                             setup program installed, run and uninstalled in a fresh prefix
# VL_WIN_DEPS=FILE.tar.xz|FOLDER names a ready cache (a .tar.xz is unpacked into
# build-windows/deps); without it the cache folder is ${XDG_CACHE_HOME:-~/.cache}/vlinstall/win-deps.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD
out=$root/build-windows
jobs=${VL_JOBS:-$(nproc)}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vlinstall/win-deps
export WINEPREFIX=$out/wine WINEDEBUG=-all
wine_bin=/usr/lib/wine

die() {
  echo "windows.sh: $*" >&2
  exit 1
}

# Packages of the cross build and of the Windows pass (mingw-w64 with POSIX threads, Wine, NSIS).
install_tools() {
  local missing=() p
  for p in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 nsis; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "windows.sh: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The .pc files name the folder the libraries were built in: point them at where they are now.
relocate() {
  local folder=$1 pc old
  for pc in "$folder"/prefix/lib/pkgconfig/*.pc "$folder"/prefix/share/pkgconfig/*.pc; do
    [ -f "$pc" ] || continue
    old=$(sed -n 's/^prefix=//p' "$pc" | head -1)
    [ -n "$old" ] && [ "$old" != "$folder/prefix" ] && sed -i "s|$old|$folder/prefix|g" "$pc"
  done
  return 0
}

# Sets `deps` to the folder with qt6-mingw/ and prefix/.
find_deps() {
  local given=${VL_WIN_DEPS:-$cache}
  if [[ $given == *.tar.xz ]]; then
    [ -f "$given" ] || die "$given does not exist"
    deps=$out/deps
    local stamp
    stamp="$(realpath "$given") $(stat -c '%s %Y' "$given")"
    if [ "$(cat "$deps/.unpacked-from" 2>/dev/null)" != "$stamp" ]; then
      echo "=== unpacking $given"
      rm -rf "$deps"
      mkdir -p "$deps"
      tar -xJf "$given" -C "$deps"
      echo "$stamp" >"$deps/.unpacked-from"
    fi
  else
    [ -d "$given/qt6-mingw" ] && [ -d "$given/prefix" ] ||
      die "no Windows libraries in $given: run scripts/windows.sh deps, or give VL_WIN_DEPS=FILE.tar.xz|FOLDER"
    deps=$(realpath "$given")
  fi
  relocate "$deps"
}

# Copies every DLL that the programs and plugins in $1 load, from the libraries' folders, until
# none is missing; the system's own DLLs are not among them and stay out.
copy_dlls() {
  local target=$1 runtime added file dll dir
  runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
  local search=("$deps/qt6-mingw/bin" "$deps/prefix/bin" "$runtime" /usr/x86_64-w64-mingw32/lib)
  added=1
  while [ $added -eq 1 ]; do
    added=0
    while IFS= read -r file; do
      while IFS= read -r dll; do
        [ -e "$target/$dll" ] && continue
        for dir in "${search[@]}"; do
          if [ -f "$dir/$dll" ]; then
            cp "$dir/$dll" "$target/"
            added=1
            break
          fi
        done
      done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done < <(find "$target" -name '*.exe' -o -name '*.dll')
  done
}

build() {
  install_tools
  find_deps
  echo "=== Windows build (build-windows)"
  cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-toolchain.cmake" \
    -DVL_WIN_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DVL_WERROR=ON -DVL_BENCH=OFF >/dev/null
  cmake --build "$out" -j "$jobs" --target vlinstall vlinstall-cli vlsim vl_table_template \
    qt_free_tests window_tests
  local deploy=$out/deploy
  rm -rf "$deploy"
  mkdir -p "$deploy/platforms"
  cp "$out/app/vlinstall.exe" "$out/cli/vlinstall-cli.exe" "$out/sim/vlsim.exe" "$deploy/"
  cp -r "$out/cli/DBWork" "$deploy/"
  cp "$deps"/qt6-mingw/plugins/platforms/{qwindows,qminimal}.dll "$deploy/platforms/"
  # The window program's look on Windows.
  mkdir -p "$deploy/styles"
  cp "$deps"/qt6-mingw/plugins/styles/qwindowsvistastyle.dll "$deploy/styles/"
  # The PDF reports' fonts: fontconfig's file where it looks for it (etc/fonts beside the DLL),
  # and Arial's metric twin for a system without Arial.
  mkdir -p "$deploy/etc/fonts" "$deploy/fonts"
  cp packaging/windows/fonts.conf "$deploy/etc/fonts/"
  cp /usr/share/fonts/truetype/liberation/LiberationSans-{Regular,Bold,Italic,BoldItalic}.ttf \
    "$deploy/fonts/"
  copy_dlls "$deploy"
  echo "=== build-windows/deploy: $(find "$deploy" -name '*.exe' -o -name '*.dll' | wc -l) programs and libraries"
}

# Wine's services started once and one wineserver kept for the whole pass: without them ctest
# can hang on pipes the services hold, and every program would start a server of its own.
start_wine() {
  mkdir -p "$WINEPREFIX"
  # One wineserver for the whole pass; one left running by an earlier pass is used as it is.
  "$wine_bin/wineserver" -p >/dev/null 2>&1 || true
  "$out/wine-run" wineboot -i >/dev/null 2>&1 || true
  trap '"$wine_bin/wineserver" -k 2>/dev/null || true; [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null; true' EXIT
}

# The Linux simulator, from the release build of scripts/test.sh (brought up to date: a build
# folder left by an earlier checkout may hold an older one).
linux_vlsim() {
  if [ ! -f build-release/build.ninja ]; then
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVL_WERROR=ON \
      -DVL_BENCH=OFF >/dev/null
  fi
  cmake --build build-release -j "$jobs" --target vlsim >&2
  echo "$root/build-release/sim/vlsim"
}

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

# vlinstall-cli.exe on DEVICE: identify, then a short test over two units with both reports,
# opened by pdftotext and xlrd.
end_to_end() {
  local device=$1 dir=$2 cli=("$out/wine-run" "$out/deploy/vlinstall-cli.exe")
  mkdir -p "$dir"
  "${cli[@]}" identify --device "$device" --json >"$dir/identify.json" &&
    grep -q '"result":"ResultOk"' "$dir/identify.json" &&
    "${cli[@]}" list clear >/dev/null &&
    "${cli[@]}" list add 1 1001 >/dev/null &&
    "${cli[@]}" list add 2 1002 >/dev/null &&
    "${cli[@]}" test --device "$device" --time 00:00:08 --report "$dir/x.pdf" \
      --report "$dir/x.xls" >"$dir/test.txt" &&
    pdftotext "$dir/x.pdf" - | grep -q 1001 &&
    /usr/bin/python3 - "$dir/x.xls" <<'EOF'
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
cells = [str(c.value) for s in book.sheets() for r in range(s.nrows) for c in s.row(r)]
sys.exit(0 if any('1001' in c for c in cells) and any('1002' in c for c in cells) else 1)
EOF
}

test_pass() {
  install_tools
  [ -x "$out/deploy/vlinstall-cli.exe" ] || die "run scripts/windows.sh build first"
  find_deps
  local vlsim
  vlsim=$(linux_vlsim)
  start_wine
  echo "=== Windows tests under wine64 (ctest)"
  ctest --test-dir "$out" --output-on-failure -j "$jobs" --timeout 300 || failures=$((failures + 1))

  echo "=== vlinstall-cli.exe end to end against the Linux vlsim"
  local e2e=$out/e2e device
  rm -rf "$e2e"
  mkdir -p "$e2e"
  # A COM port of Wine's is a link to a device in the prefix: COM5 is the simulator's terminal.
  coproc SIM { exec "$vlsim" --site sim/demo-test-site.txt; }
  sim_pid=$SIM_PID
  read -r device <&"${SIM[0]}"
  ln -sfn "$device" "$WINEPREFIX/dosdevices/com5"
  check "COM5 (a pseudo-terminal): identify, test, PDF and XLS reports" end_to_end COM5 "$e2e/com"
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  coproc SIM { exec "$vlsim" --site sim/demo-test-site.txt --tcp 0; }
  sim_pid=$SIM_PID
  read -r device <&"${SIM[0]}"
  check "$device: identify, test, PDF and XLS reports" end_to_end "$device" "$e2e/tcp"
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=

  local conformance=$root/../shared/conformance/check
  if [ -x "$conformance" ]; then
    echo "=== wire conformance of vlinstall-cli.exe"
    check "conformance" env VL_WINDOWS_BUILD="$out" "$conformance" "$root/scripts/wine-cli"
  else
    echo "=== wire conformance: skipped ($conformance is not there)"
  fi
  echo "=== the setup program: silent install into a fresh prefix, the installed CLI, uninstall"
  if scripts/windows-package.sh >/dev/null; then
    check "install, run and uninstall" scripts/windows-package.sh check "$vlsim"
  else
    check "the setup program is made" false
  fi
  [ $failures -eq 0 ] || die "$failures part(s) of the Windows pass failed"
  echo "=== the Windows pass succeeded"
}

# The libraries from Debian's own source packages, with the POSIX-threads mingw-w64 compilers.
deps_from_source() {
  install_tools
  scripts/windows-deps.sh "$cache"
}

case "${1:-}" in
  deps) deps_from_source ;;
  build) build ;;
  package)
    install_tools
    scripts/windows-package.sh
    ;;
  test) test_pass ;;
  *)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
