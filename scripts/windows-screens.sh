#!/usr/bin/env bash
# Screenshots of vlinstall.exe under Xvfb and wine64 for a person to look at: the program on the
# Linux simulator over tcp:, five units on the list, a short test; the main window mid-test, a
# unit's details window, the Room page, the History window, the Mute Levels page, the RTF export's
# save dialog, the settings, the editor and its remote registration go to OUT_DIR (default
# build-windows/screens) as PNGs, with the RTF and XLS exports, and the start time (launch until
# the main window is mapped) in OUT_DIR/start-time.txt.
# Needs scripts/windows.sh build, and the Linux vlsim (VLSIM, default build-release/sim/vlsim).
set -euo pipefail
cd "$(dirname "$0")/.."

out=$PWD/build-windows
shots=$(realpath -m "${1:-$out/screens}")
vlsim=${VLSIM:-$PWD/build-release/sim/vlsim}
wine_bin=/usr/lib/wine
export WINEPREFIX=$out/wine-screens WINEDEBUG=-all
[ -x "$out/deploy/vlinstall.exe" ] || { echo "windows-screens.sh: run scripts/windows.sh build first" >&2; exit 1; }
[ -x "$vlsim" ] || { echo "windows-screens.sh: no Linux simulator at $vlsim (VLSIM=...)" >&2; exit 1; }
mkdir -p "$shots"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$wine_bin/wineserver" -k 2>/dev/null || true
}
trap finish EXIT

# A display of its own: Xvfb names the free number it took.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 10 number <&"$displayfd" || { echo "windows-screens.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number

coproc SIM { exec "$vlsim" --site sim/demo-test-site.txt --tcp 0; }
pids+=("$SIM_PID")
read -r -t 10 device <&"${SIM[0]}"

wine=("$wine_bin/wine64")
"${wine[@]}" wineboot -i >/dev/null 2>&1 || true
key='HKCU\Software\Vantrel\VLInstall'
"${wine[@]}" reg add "$key" /v ComPortDevice /t REG_SZ /d "$device" /f >/dev/null
"${wine[@]}" reg add "$key" /v TestTime /t REG_SZ /d 00:00:30 /f >/dev/null
for seat in 1 2 3 4 5; do
  "${wine[@]}" "$out/deploy/vlinstall-cli.exe" list add "$seat" "$((1000 + seat))" >/dev/null
done

start=$(date +%s%N)
(cd "$out/deploy" && exec "${wine[@]}" ./vlinstall.exe) &
pids+=($!)
window=$(timeout 60 xdotool search --sync --name '^Vantrel Install$' | head -1)
echo "$(((($(date +%s%N) - start) / 1000000))) ms from launch until the main window is mapped" |
  tee "$shots/start-time.txt"
sleep 5 # the splash closes itself

# Clicks at places of the main window (its top left corner as the origin).
eval "$(xdotool getwindowgeometry --shell "$window")"
click() {
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
  sleep "${3:-1}"
}
shot() { import -window root "$shots/$1.png"; }
click 23 101     # Test units: All
click 434 105 20 # Start, and twenty seconds of the test
shot main-window-mid-test
xdotool mousemove $((X + 35)) $((Y + 309)) click --repeat 2 --delay 80 1 # seat 1's row
sleep 3
shot details-window
xdotool mousemove $((X + 752)) $((Y + 102)) click 1 # its caption's close box
sleep 1
# A click right after another window closed only activates the main window: tabs get two.
click 199 180 1 # the Room page
click 199 180 2
shot room-page
click 45 180 35 # back to the measurement, until the test has ended
xdotool key --window "$window" alt+f
sleep 1
xdotool key h
sleep 3
shot history
xdotool key Escape
sleep 1
click 131 180 1 # the Mute Levels page
click 131 180 2
shot mute-levels
# Exports: Wine's save dialog adds the filter's extension to a typed name (x.rtf.RTF).
export_as() {
  click 570 138 1.5
  click 556 "$1" 4
  [ -n "${2:-}" ] && shot "$2"
  xdotool type --delay 30 "Z:${shots//\//\\}\\$3"
  xdotool key Return
  sleep 4
}
export_as 164 export-rtf-dialog report.rtf
export_as 186 "" report.xls
click 616 105 2 # Clear, answered Yes
xdotool mousemove $((X + 354)) $((Y + 266)) click 1
sleep 2
click 17 36 4 # the settings
shot settings
xdotool mousemove $((X + 453)) $((Y + 122)) click 1 # Cancel
sleep 1
click 48 36 4 # the editor
shot editor
click 402 104 4 # Remote: the registration panel
shot registration
echo "screenshots in $shots"
