#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated Central Unit and runs the program's
# main job against it: contact and identity, receiver noise and two unit measurements from the
# command line, then the window program pointed at the same simulated CU (when a display is
# there). Settings and data live in a folder of their own, so a person's real ones stay
# untouched. Extra arguments go to vlsim (for example --cu-version 300 --pace).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vlsim vlinstall-cli vlinstall

demo=$(mktemp -d /tmp/vlinstall-demo.XXXXXX)
export XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data XDG_RUNTIME_DIR=$demo/run
mkdir -p -m 700 "$XDG_CONFIG_HOME/Vantrel" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"

coproc SIM { exec build/sim/vlsim --units 8 "$@"; }
trap 'kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; rm -rf "$demo"' EXIT
read -r device <&"${SIM[0]}"
# The window program and the CLI both take the port from the settings.
printf '[General]\nComPortDevice=%s\n' "$device" >"$XDG_CONFIG_HOME/Vantrel/VLInstall.conf"

cli=build/cli/vlinstall-cli
echo "== identify: the CU's firmware and serial number"
$cli identify
echo "== levels: the noise of the CU's four receivers"
$cli levels
echo "== measure: two delegate units, four channels each (about 9 s a unit)"
$cli measure 1001 1002

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== the window program, on the simulated CU at $device (close it to end the demo)"
  build/app/vlinstall
else
  echo "== no display: run build/app/vlinstall on a desktop to see the window program"
fi
