#!/usr/bin/env bash
# The main job: builds the programs, writes a small sample branch database in
# a fresh directory (./sample, removed first) and runs every program there in
# turn (pruntaxel and quendalp in this terminal when there is one, headless
# otherwise; then lurko, tolbanex, gorvelin, vostrel with planivex,
# zembolinex, kelvasto with drenmax32, and point-of-sale routines through
# poshost), showing what each changed and checking the index bags with
# dbftool. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/install_deps.sh

cmake -S . -B "${BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "${BUILD_DIR:-build}" -j "${JOBS:-2}" --target samplegen pruntaxel zembolinex kelvasto drenmax32 dbftool quendalp lurko tolbanex gorvelin vostrel planivex poshost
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

# The stock rebuild: the last 30 days of sales, purchases and stock log
# applied to the current stock (its form filled by a key script; nothing else
# has the tables open here, as lurko needs them for itself). Shows its
# progress, a few products before (from the backup copy producto.lrk) and
# after, and checks the product master's bag again.
echo "== lurko: sales, purchases and stock log of the last 30 days over the current stock"
DESDE=$(date -d '-29 days' +%d%m%y)
HASTA=$(date +%d%m%y)
BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP="$DATA/.lurko.screen" \
  BRANCHDB_KEYS="${DESDE}{Enter}${HASTA}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}" \
  "$BIN/lurko"
sed -e '/^$/d' "$DATA/.lurko.screen"
rm -f "$DATA/.lurko.screen"
# Record number, CODIGO, DESCRIP and ST_REAL of the first ten products.
stock() { awk -F'|' 'NR <= 10 { printf "%-6s %7s  %-40s %9s\n", $1, $2, $7, $15 }'; }
echo "== the first ten products before (producto.lrk) and after:"
"$BIN/dbftool" dump producto.lrk | stock
echo "--"
"$BIN/dbftool" dump producto | stock
echo "== the product master's index bag still matches the table:"
"$BIN/dbftool" verify producto producto && echo "verify: clean"

# The de-duplication: products sharing a bar code ranked by source (the
# sample's setting "tolbanex" is ADP) and by stock and sales; the worse ones
# retired ("ZZ" description, bar code moved to CODPROD, marked NOCOMPRAS
# NOFICHAR, bar code and stock cleared). The PAMI list is the sample's
# tvl/vademecu/v_pami, reached through BRANCHDB_DOS_ROOT.
echo "== tolbanex: products that share a bar code"
if [ -t 0 ] && [ -t 1 ]; then
  BRANCHDB_DOS_ROOT="$DATA" "$BIN/tolbanex"
else
  BRANCHDB_CONSOLE=headless BRANCHDB_DOS_ROOT="$DATA" BRANCHDB_SCREEN_DUMP="$DATA/.tolbanex.screen" \
    "$BIN/tolbanex"
  sed -e '/^$/d' "$DATA/.tolbanex.screen"
  rm -f "$DATA/.tolbanex.screen"
fi
# Record number, CODIGO, CODVAR, CODPROD and DESCRIP of the retired products.
retired() { awk -F'|' '$NF == "NOCOMPRAS NOFICHAR" { printf "%-6s %7s %13s %-14s %s\n", $1, $2, $4, $5, $7 }'; }
"$BIN/dbftool" dump producto | retired >"$DATA/.retired"
echo "== $(wc -l <"$DATA/.retired") products retired; the first ten, after and before (producto.tbx):"
head -10 "$DATA/.retired"
echo "--"
awk 'NR <= 10 { print $1 }' "$DATA/.retired" >"$DATA/.retired.rec"
"$BIN/dbftool" dump producto.tbx | awk -F'|' 'NR == FNR { want[$1] = 1; next }
  ($1 + 0) in want { printf "%-6s %7s %13s %-14s %s\n", $1, $2, $4, $5, $7 }' "$DATA/.retired.rec" -
rm -f "$DATA/.retired" "$DATA/.retired.rec"
ORDER=$(ls "tbx$(date +%Y%m%d | cut -c4-).pdt" 2>/dev/null || true)
echo "== the order file of the day ${ORDER:-(none)} holds $("$BIN/dbftool" dump "${ORDER:-ped_stru}" | wc -l) lines (stock of retired products, earlier runs of the day included); log_tnox.txt: $( [ -f log_tnox.txt ] && grep -c 'Sale ->' log_tnox.txt || echo 0) retired with stock"
echo "== the product master's index bag still matches the table:"
"$BIN/dbftool" verify producto producto && echo "verify: clean"
echo "== and so does the de-duplication bag pepetbx.cdx (its key calls the program's IMPORTA):"
BRANCHDB_DOS_ROOT="$DATA" "$BIN/dbftool" verify producto pepetbx && echo "verify: clean"

# The voucher audit over the last 30 days: first a report with nets and VAT
# (how many lines of each kind, and the first ones), then a correction run
# (surplus lines deleted, VAT written into the headers) after which the
# voucher indexes still match their tables.
echo "== gorvelin: vouchers of the last 30 days against their items, payments and affiliate data"
audit() {
  BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP=/dev/null \
    BRANCHDB_KEYS="{Ctrl+Y}${DESDE}{Enter}{Ctrl+Y}${HASTA}{Enter}{Enter}{Enter}{Ctrl+Y}$1{Enter}{Ctrl+Y}$2{Enter}{Ctrl+Y}$3{Enter}{Enter}{Enter}" \
    "$BIN/gorvelin"
}
audit N S S
iconv -f CP850 -t UTF-8 gorvelin.txt | awk '
  /en el compitem/ { k["sin items"]++ } /DIFIEREN BRUTOS/ { k["brutos"]++ }
  /DIFIEREN NETOS/ { k["netos"]++ } /DIFIERE EL IVA/ { k["iva"]++ }
  /en el pagos/ { k["sin pagos"]++ } /en el datoafi/ { k["sin datoafi"]++ }
  /en el COMPENCA/ { k["items sin cabecera"]++ }
  END { for (x in k) printf "%-20s %5d\n", x, k[x] }' | sort
# (awk reads the whole report: a reader that stops early would end the
# writer with SIGPIPE, which pipefail turns into a failure)
iconv -f CP850 -t UTF-8 gorvelin.txt | awk 'length > 0 && ++n <= 12'
echo "== gorvelin correcting: surplus lines deleted, VAT rewritten"
audit S N X
"$BIN/dbftool" verify compitem compitem ifecha && "$BIN/dbftool" verify compenca efecha compenca &&
  echo "verify: clean"

# The account listing: the delivery notes of the settlements the form gives
# as its example (0001, 5249 and 0232) over the last 30 days, into
# list_re.txt and list_rex; the closing question answered no (no display
# here), so planivex writes list_rex.xlsx without opening it. Then planivex by
# hand on list_rex: a few columns, a title, subtotals by customer, a total.
echo "== vostrel: delivery notes of settlements 0001, 5249 and 0232 of the last 30 days"
BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP="$DATA/.vostrel.screen" \
  BRANCHDB_KEYS="${DESDE}{Enter}${HASTA}{Enter}{Enter}{Enter}0001_5249_0232{Enter}N{Enter}N{Enter}" \
  "$BIN/vostrel"
sed -e '/^$/d' "$DATA/.vostrel.screen"
rm -f "$DATA/.vostrel.screen"
echo "== list_re.txt, the first customer and the totals:"
iconv -f CP850 -t UTF-8 list_re.txt | sed -e 's/\r$//' | awk '{ print } /SubTotal:/ { exit }'
echo "..."
iconv -f CP850 -t UTF-8 list_re.txt | sed -e 's/\r$//' | tail -4
echo
echo "== $("$BIN/dbftool" dump list_rex | wc -l) vouchers in list_rex; the work table's index matches it:"
"$BIN/dbftool" verify list_re && echo "verify: clean"
echo "== planivex list_rex with subtotals by customer and a total (list_rex_clientes.xlsx)"
"$BIN/planivex" list_rex N FECHA,NOMBRE,CUENTA,LIQ,COMPTE,NUCOMPTE,BRUTO,NETO \
  "Remitos a cuenta" list_rex_clientes . . S S NOMBRE .
ls -l list_rex.xlsx list_rex_clientes.xlsx

# The traceability replies: the failed ones since the start of the year are
# cleared so the terminals send them again.
echo "== zembolinex $(date +%Y)0101 (failed traceability replies cleared)"
BRANCHDB_CONSOLE=headless BRANCHDB_SCREEN_DUMP="$DATA/.zembolinex.screen" "$BIN/zembolinex" "$(date +%Y)0101"
sed -e '/^ *$/d' "$DATA/.zembolinex.screen"
rm -f "$DATA/.zembolinex.screen"

# The order purge: order files and order-log rows older than the cut-off
# (today minus 30, accepted with Enter) go, log_ped is copied first and
# reorganised by drenmax32.
echo "== kelvasto (orders older than 30 days) and drenmax32 3 log_ped"
echo "order files before: $(ls | grep -c -i '\.pd' || true), log_ped rows: $("$BIN/dbftool" dump log_ped | wc -l)"
BRANCHDB_CONSOLE=headless BRANCHDB_KEYS='{Enter}' BRANCHDB_SCREEN_DUMP="$DATA/.kelvasto.screen" "$BIN/kelvasto" >/dev/null
sed -e '/^ *$/d' "$DATA/.kelvasto.screen" | tail -6
rm -f "$DATA/.kelvasto.screen"
echo "order files after: $(ls | grep -c -i '\.pd' || true), log_ped rows: $("$BIN/dbftool" dump log_ped | wc -l), copy: $(ls log_ped_*.dbf 2>/dev/null | awk 'NR == 1')"
"$BIN/dbftool" verify log_ped log_ped && echo "verify: clean"

# The point-of-sale routines through poshost, the stand-in point-of-sale
# host: the manuals delivery unpacked (its archive goes once every member is
# written) and the code of a product carried into the sales, the purchases
# and the monthly statistics, every bag still matching its table.
echo "== poshost: PROCESA_ZIP V (\\TVL\\VADEMECU) and CASCADA"
pos() {
  BRANCHDB_DOS_ROOT="$DATA" BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual \
    BRANCHDB_SCREEN_DUMP=/dev/null "$BIN/poshost" "$@"
}
pos PROCESA_ZIP V
ls tvl/vademecu
CODE=$(pos --use compitem --eval 'CODIGO')
pos CASCADA "$CODE" 9999999
echo "items of code 9999999: $("$BIN/dbftool" dump compitem | grep -c '|9999999|' || true)"
tail -c 60 log_casc.txt | tr -d '\r'; echo
"$BIN/dbftool" verify compitem compitem ifecha compite3 && "$BIN/dbftool" verify compras compras2 compras3 &&
  echo "verify: clean"

# The customer register's counter and a traceability code through poshost: a
# new customer's number drawn from the counter CL (the number itself, and
# the counter after), a pack's code as the scanner delivers it split into
# its GTIN, serial, lot and expiry.
echo "== poshost: TOMANUM1 CL and DESDO_TZ"
pos --eval "GET_NUM('CL')" --eval "TOMANUM1('CL')" --eval "GET_NUM('CL')"
pos --set TRAZA_TZ=c: --set TRAZA_CB=c: --set TRAZA_SE=c: --set TRAZA_LO=c: --set TRAZA_VE=d: \
  --eval "DESDO_TZ('+C10107791234567891211234567890<GS>10LOTE1<GS>17261200')" \
  --show TRAZA_TZ,TRAZA_CB,TRAZA_SE,TRAZA_LO,TRAZA_VE
