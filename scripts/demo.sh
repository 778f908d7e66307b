#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated Central Unit with a demo site of four
# answering delegate units and one that never answers, puts them on the test list, and starts
# the window program on it: press Start and watch the results, the silent unit going off-line
# after about two and a half minutes, and the details windows (double-click a row). Without a
# display the same test runs through `vlinstall-cli test`. Settings and data live in a folder of
# their own, so a person's real ones stay untouched. Extra arguments go to vlsim (--pace, ...).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Check -DCMAKE_CXX_FLAGS_CHECK=-O2 >/dev/null
cmake --build build -j "$(nproc)" --target vlsim vlinstall-cli vlinstall vl_table_template

demo=$(mktemp -d /tmp/vlinstall-demo.XXXXXX)
export XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data XDG_RUNTIME_DIR=$demo/run
mkdir -p -m 700 "$XDG_CONFIG_HOME/Vantrel" "$XDG_DATA_HOME/Vantrel/VLIDB" "$XDG_RUNTIME_DIR"

coproc SIM { exec build/sim/vlsim --site sim/demo-test-site.txt "$@"; }
trap 'kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; rm -rf "$demo"' EXIT
read -r device <&"${SIM[0]}"

# The window program and the CLI take the port from the settings, and the test list from the
# table; the test runs three minutes, long enough for the silent unit's fourth miss.
printf '[General]\nComPortDevice=%s\n' "$device" >"$XDG_CONFIG_HOME/Vantrel/VLInstall.conf"
table=$XDG_DATA_HOME/Vantrel/VLIDB/DelegateUnitContactTest2.DB
cp build/data/DBWork/DelegateUnitContactTest2.DB "$table"
/usr/bin/python3 - "$table" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executemany("INSERT INTO DelegateUnitContactTest2 (SeatNumber, DelegateUnitID, TestThisUnit)"
               " VALUES (?, ?, 'Yes')", [(seat, 1000 + seat) for seat in range(1, 6)])
db.commit()
PY

echo "simulated Central Unit on $device; seats 1..5 hold units 1001..1005, unit 1005 never answers"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== the window program: set Test time to 00:03:00 and press Start"
  build/app/vlinstall
else
  echo "== no display: the same test through vlinstall-cli test (three minutes)"
  build/cli/vlinstall-cli test --time 00:03:00
fi
