#!/usr/bin/env bash
# The main job: builds the programs, writes a small sample branch database in
# a fresh directory (./sample, removed first), runs pruntaxel there (in this
# terminal when there is one, headless otherwise) and shows what it changed
# in the product master. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install_deps.sh

cmake -S . -B "${BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "${BUILD_DIR:-build}" -j "${JOBS:-2}" --target samplegen pruntaxel zembolinex kelvasto drenmax32 dbftool quendalp
BIN="$ROOT/${BUILD_DIR:-build}/bin"

DATA="$ROOT/sample"
rm -rf "$DATA"
echo "== sample branch database in $DATA"
"$BIN/samplegen" "$DATA" --products "${PRODUCTS:-2000}"
cd "$DATA"

# Columns of `dbftool dump producto` for the generator's layout: record
# number, CODIGO, DESCRIP, FAMILIA and VL.
show() { awk -F'|' '{ printf "%-6s %7s  %-40s %-5s VL=%s\n", $1, $2, $7, $41, $53 }'; }
"$BIN/dbftool" dump producto >"$DATA/.producto.before"

echo "== pruntaxel (marks every antibiotic with N)"
if [ -t 0 ] && [ -t 1 ]; then
  "$BIN/pruntaxel"
else
  BRANCHDB_CONSOLE=headless BRANCHDB_SCREEN_DUMP="$DATA/.pruntaxel.screen" "$BIN/pruntaxel"
  sed -e '/^$/d' "$DATA/.pruntaxel.screen"
fi

"$BIN/dbftool" dump producto >"$DATA/.producto.after"
diff "$DATA/.producto.before" "$DATA/.producto.after" >"$DATA/.producto.diff" || true
changed=$(awk '/^>/ { n++ } END { print n + 0 }' "$DATA/.producto.diff")
echo "== $changed products changed; the first ten, before and after:"
awk '/^</ && n++ < 10 { sub(/^< /, ""); print }' "$DATA/.producto.diff" | show
echo "--"
awk '/^>/ && n++ < 10 { sub(/^> /, ""); print }' "$DATA/.producto.diff" | show
echo "== the product master's index bag still matches the table:"
"$BIN/dbftool" verify producto producto && echo "verify: clean"
rm -f "$DATA"/.producto.* "$DATA/.pruntaxel.screen"

# The catalogue update: prices and costs of every rubro from quendal.dbf,
# matched by bar code (manual products included), new products added, the
# price-change journal written; its summary is the last screen.
echo "== quendalp T PREC_VTA*COSTO CODVAR (update prices and costs, add new products)"
QARGS=(T 'PREC_VTA*COSTO' CODVAR S S N S N N 0 N)
if [ -t 0 ] && [ -t 1 ]; then
  "$BIN/quendalp" "${QARGS[@]}"
else
  BRANCHDB_CONSOLE=headless BRANCHDB_SCREEN_DUMP="$DATA/.quendalp.screen" "$BIN/quendalp" "${QARGS[@]}"
  sed -e '/^$/d' "$DATA/.quendalp.screen"
  rm -f "$DATA/.quendalp.screen"
fi
echo "== the product master's index bag still matches the table:"
"$BIN/dbftool" verify producto producto && echo "verify: clean"
