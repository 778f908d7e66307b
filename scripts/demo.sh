#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated Central Unit with a demo site of four
# answering delegate units and one that never answers, puts them on the test list, and starts
# the window program on it with a three-minute test time: press Start and watch the results,
# the silent unit going off-line after about two and a half minutes, and the details windows
# (double-click a row). Without a display the same test runs through `vlinstall-cli test`, which
# writes its report as PDF and XLS. Settings, data and reports live in a folder of their own,
# kept and named at the end, so a person's real ones stay untouched. Ctrl+C ends the demo: the
# program releases the CU, then the simulator is stopped. Extra arguments go to vlsim (--pace).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Check -DCMAKE_CXX_FLAGS_CHECK=-O2 >/dev/null
cmake --build build -j "$(nproc)" --target vlsim vlinstall-cli vlinstall vl_table_template

# Ctrl+C is noted and goes on to the program, which ends by itself once the CU is released.
interrupted=0
trap 'interrupted=1' INT
demo=$(mktemp -d /tmp/vlinstall-demo.XXXXXX)
export XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data XDG_RUNTIME_DIR=$demo/run
mkdir -p -m 700 "$XDG_CONFIG_HOME/Vantrel" "$XDG_DATA_HOME/Vantrel/VLIDB" "$XDG_RUNTIME_DIR"

# The simulator in a session of its own: Ctrl+C reaches only the program, which still needs the
# CU to release it. Its pid is kept, since bash forgets a coprocess's once it has ended.
coproc SIM { exec setsid build/sim/vlsim --site sim/demo-test-site.txt "$@"; }
sim_pid=$SIM_PID
stop_simulator() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
trap stop_simulator EXIT
read -r device <&"${SIM[0]}"

# The window program and the CLI take the port from the settings, and the test list from the
# table; the test runs three minutes, long enough for the silent unit's fourth miss.
printf '[General]\nComPortDevice=%s\nTestTime=00:03:00\n' "$device" \
  >"$XDG_CONFIG_HOME/Vantrel/VLInstall.conf"
for seat in 1 2 3 4 5; do
  build/cli/vlinstall-cli list add "$seat" "$((1000 + seat))" >/dev/null
done

echo "simulated Central Unit on $device; seats 1..5 hold units 1001..1005, unit 1005 never answers"
status=0
if [ "$interrupted" = 1 ]; then exit 130; fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== the window program: press Start (the test time is 00:03:00)"
  build/app/vlinstall || status=$?
else
  echo "== no display: the same test through vlinstall-cli test (three minutes)"
  build/cli/vlinstall-cli test --time 00:03:00 --report "$demo/report.pdf" \
    --report "$demo/report.xls" || status=$?
fi
stop_simulator
echo "== the demo's settings, test table and reports are kept in $demo"
[ -f "$demo/report.pdf" ] && echo "   report: $demo/report.pdf and $demo/report.xls"
if [ "$interrupted" = 1 ]; then exit 130; fi
exit "$status"
