#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated Central Unit and runs the program's
# main job against it: contact and identity, receiver noise, two unit measurements. Extra
# arguments go to vlsim (for example --cu-version 300 --du8k 305).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vlsim vlinstall-cli

# Keep the demo away from the user's own settings and data.
demo=$(mktemp -d /tmp/vlinstall-demo.XXXXXX)
export XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data XDG_RUNTIME_DIR=$demo/run
mkdir -p -m 700 "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"

coproc SIM { exec build/sim/vlsim --units 8 "$@"; }
trap 'kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; rm -rf "$demo"' EXIT
read -r device <&"${SIM[0]}"
cli=build/cli/vlinstall-cli
echo "== identify: the CU's firmware and serial number"
$cli identify --device "$device"
echo "== levels: the noise of the CU's four receivers"
$cli levels --device "$device"
echo "== measure: two delegate units, four channels each (about 9 s a unit)"
$cli measure 1001 1002 --device "$device"
