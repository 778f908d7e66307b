#!/usr/bin/env bash
# The folders keep their layers (docs/architecture.md): nothing outside app/ includes a header of
# the window program (app/ without app/run/), and the Qt-free logic includes no Qt header. Names
# every file and include that breaks a rule; exit 1 when one does.
set -euo pipefail
cd "$(dirname "$0")/.."

product=(platform link engine sim data draw room windows editor report cli app/run)
qt_free=(platform link engine app/run editor/TestListEdits.* editor/SeatingImport.* editor/RemoteRegistration.*
  data/TestTable.* data/DataModule1.* data/ParadoxReader.*)
status=0

window_headers=$(cd app && ls -- *.h | tr '\n' ' ')
for header in $window_headers; do
  while IFS= read -r hit; do
    echo "check-layers: $hit: includes the window program's $header" >&2
    status=1
  done < <(grep -rnF --include='*.h' --include='*.cpp' "#include \"$header\"" "${product[@]}" || true)
done

while IFS= read -r hit; do
  echo "check-layers: $hit: Qt in the Qt-free logic" >&2
  status=1
done < <(grep -nE '^#include <Q' $(find "${qt_free[@]}" -name '*.h' -o -name '*.cpp' 2>/dev/null) \
  /dev/null || true)

[ "$status" -eq 0 ] && echo "check-layers: every folder keeps its layer"
exit "$status"
