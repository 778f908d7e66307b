#!/usr/bin/env bash
# The Windows setup program.
#   scripts/windows-package.sh        stages build-windows/deploy (scripts/windows.sh build) with
#                                     the demo's files and the manual, and makes
#                                     build-windows/vlinstall-setup-VERSION.exe with NSIS
#                                     (packaging/windows/vlinstall.nsi); prints its path
#   scripts/windows-package.sh check VLSIM
#                                     installs that setup program silently into a fresh Wine
#                                     prefix, runs the installed vlinstall-cli.exe (--version, and
#                                     identify against the Linux simulator VLSIM over tcp:),
#                                     uninstalls silently and checks that nothing is left
set -euo pipefail
cd "$(dirname "$0")/.."

out=$PWD/build-windows
version=$(sed -n 's/^project(VantrelInstall VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
setup=$out/vlinstall-setup-$version.exe
wine_bin=/usr/lib/wine

check() {
  local vlsim=$1 device
  [ -f "$setup" ] || { echo "windows-package.sh: $setup is missing" >&2; return 1; }
  export WINEPREFIX=$out/wine-setup WINEDEBUG=-all
  unset DISPLAY
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  coproc SIM { exec "$vlsim" --site sim/demo-test-site.txt --tcp 0; }
  sim_pid=$SIM_PID
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
  read -r device <&"${SIM[0]}"
  "$wine_bin/wine64" wineboot -i >/dev/null 2>&1 || true
  local programs="$WINEPREFIX/drive_c/Program Files" menu
  menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vantrel Install"
  local folder="$programs/Vantrel Install" cli
  cli=("$wine_bin/wine64" "$folder/vlinstall-cli.exe")
  "$wine_bin/wine64" "$setup" /S || { echo "the setup program failed" >&2; return 1; }
  [ -f "$menu/Vantrel Install.lnk" ] && [ -f "$menu/Vantrel Install demo.lnk" ] ||
    { echo "the Start menu shortcuts are missing" >&2; return 1; }
  [ "$("${cli[@]}" --version | tr -d '\r')" = "vlinstall-cli $version" ] ||
    { echo "the installed vlinstall-cli.exe --version is wrong" >&2; return 1; }
  "${cli[@]}" identify --device "$device" | grep -q "CU serial number: *00123456" ||
    { echo "the installed vlinstall-cli.exe identify failed on $device" >&2; return 1; }
  # The uninstaller copies itself away and returns at once: wait for the prefix's server, which
  # ends a few seconds after its last process.
  "$wine_bin/wine64" "$folder/Uninstall.exe" /S
  timeout 60 "$wine_bin/wineserver" -w || { echo "the uninstaller did not end" >&2; return 1; }
  if [ -e "$folder" ] || [ -e "$menu" ]; then
    echo "left after uninstalling:" >&2
    find "$folder" "$menu" >&2 2>/dev/null
    return 1
  fi
  echo "installed, ran and uninstalled $(basename "$setup")"
}

if [ "${1:-}" = check ]; then
  check "$2"
  exit
fi
[ -x "$out/deploy/vlinstall.exe" ] || { echo "windows-package.sh: run scripts/windows.sh build first" >&2; exit 1; }
command -v makensis >/dev/null || { echo "windows-package.sh: makensis is missing (scripts/install-deps.sh installs nsis)" >&2; exit 1; }
stage=$out/stage
rm -rf "$stage"
cp -r "$out/deploy" "$stage"
cp sim/demo-test-site.txt "$stage/"
sed 's/$/\r/' packaging/windows/demo.cmd >"$stage/demo.cmd"
# The manual: the three manual pages as text in one HTML page.
{
  printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Vantrel Install %s</title></head><body><pre>\n' "$version"
  for page in vlinstall vlinstall-cli vlsim; do
    sed "s/@PROJECT_VERSION@/$version/g" "packaging/man/$page.1" |
      groff -mandoc -Tutf8 -P-cbou 2>/dev/null | sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g'
  done
  printf '</pre></body></html>\n'
} >"$stage/manual.html"

# The uninstaller removes exactly the staged files and then the folders, deepest first.
list=$out/stage-files.nsh
{
  (cd "$stage" && find . -type f | sort) | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  (cd "$stage" && find . -mindepth 1 -type d | sort -r) | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
} >"$list"

makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DSTAGE_LIST="$list" -DOUTFILE="$setup" \
  -DSIZE_KB="$(du -sk "$stage" | cut -f1)" packaging/windows/vlinstall.nsi >&2
echo "$setup"
