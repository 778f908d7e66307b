#!/usr/bin/env bash
# Builds the .deb from a configured build folder (default build-release, its programs built),
# checks it with lintian, unpacks it into a scratch root and runs the installed programs from
# there: their versions, then identify and a short test with a PDF report against the installed
# simulator, with settings and data of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}

rm -f "$build"/vlinstall_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/vlinstall_*.deb)
echo "check-package: $deb"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' ||
  { echo "check-package: no library dependencies in the package" >&2; exit 1; }
# Info tags shown too; the hardening ones (the release build is made with Debian's flags) fail it.
lint=$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1) ||
  { echo "$lint"; exit 1; }
echo "$lint"
if grep -q 'hardening-' <<<"$lint"; then
  echo "check-package: the programs are not built hardened" >&2
  exit 1
fi

root=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
export XDG_CONFIG_HOME=$root/home/config XDG_DATA_HOME=$root/home/data XDG_RUNTIME_DIR=$root/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
for program in vlinstall vlinstall-cli vlsim; do
  DISPLAY= QT_QPA_PLATFORM=xcb "$bin/$program" --version
done

"$bin/vlsim" >"$root/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$root/sim.out" ] && break; sleep 0.1; done
device=$(head -n 1 "$root/sim.out")
"$bin/vlinstall-cli" identify --device "$device"
"$bin/vlinstall-cli" test --device "$device" --what cu --time 00:00:02 --report "$root/x.pdf" \
  >/dev/null
[ "$(head -c 4 "$root/x.pdf")" = "%PDF" ] ||
  { echo "check-package: the installed programs wrote no PDF report" >&2; exit 1; }
test -f "$XDG_DATA_HOME/Vantrel/VLIDB/DelegateUnitContactTest2.DB"
echo "check-package: the installed programs ran"
