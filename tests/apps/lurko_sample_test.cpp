// The stock rebuild on the sample database, checked against an independent
// reckoning: samplegen writes several months of sales with times of day,
// purchases and stock-log records (some deleted, some of products not in
// the master, inventory records among the purchases); lurko rebuilds one
// month; a small Python program that reads the .dbf bytes itself applies
// the same rules and must reach the same stock of every product and the
// same STK_F of every sale line and purchase.
#include <gtest/gtest.h>

#include "tests/apps/lurko_fixture.h"

using namespace lfix;

namespace {

// argv: data directory, then DESDE HASTA (YYYYMMDD) H_MIN H_MAX D|I IGN1
// IGNORA_999 FOP. Reads the master as it was from producto.lrk (the run's
// backup copy) and the movement tables as they are, and prints one line per
// difference; "checked N" at the end.
const char* kOracle = R"PY(
import sys
from decimal import Decimal
d, desde, hasta, hmin, hmax, doi, ign1, ign999, fop = sys.argv[1:10]
def read(name):
    raw = open(d + '/' + name, 'rb').read()
    n = int.from_bytes(raw[4:8], 'little'); hl = int.from_bytes(raw[8:10], 'little')
    rl = int.from_bytes(raw[10:12], 'little')
    fields = []; off = 1; p = 32
    while raw[p] != 0x0D:
        fields.append((raw[p:p+11].split(b'\0')[0].decode(), chr(raw[p+11]), off, raw[p+16]))
        off += raw[p+16]; p += 32
    rows = []
    for r in range(n):
        base = hl + r * rl
        row = {'_recno': r + 1, '_deleted': raw[base] == 0x2A}
        for name, t, o, ln in fields:
            v = raw[base + o: base + o + ln].decode('cp850')
            if t == 'N':
                v = Decimal(v.strip() or '0')
            row[name] = v
        rows.append(row)
    return rows
def window(rows, time_of):
    rows = sorted(rows, key=lambda r: (r['FECHA'].strip(), r['_recno']))
    out = []; i = 0
    while i < len(rows) and rows[i]['FECHA'] < desde: i += 1
    while i < len(rows) and rows[i]['FECHA'] == desde and time_of(rows[i]) < hmin: i += 1
    while i < len(rows) and rows[i]['FECHA'] <= hasta:
        out.append(rows[i]); i += 1
    return out
dd = 1 if doi == 'D' else -1
master = read('producto.lrk')
stock = {}; pref = {}; first = {}
for r in master:
    k = '%7d' % int(r['CODIGO'])
    if k not in first:
        first[k] = r['_recno']; stock[k] = r['ST_REAL']; pref[k] = r['PREFIJO']
def takes(k):
    return fop == 'T' or (k in pref and pref[k].startswith(fop))
headers = {}
for h in read('compenca.dbf'):
    key = h['COMPTE'] + '%6d' % int(h['NUMERO'])
    headers.setdefault(key, h)
stkf_items = {}; stkf_buys = {}
for it in window(read('compitem.dbf'),
                 lambda r: headers.get(r['COMPTE'] + '%6d' % int(r['NUMERO']), {}).get('HORAX', ' ' * 8)):
    h = headers.get(it['COMPTE'] + '%6d' % int(it['NUMERO']), {'COMPTE': '  ', 'HORAX': ' ' * 8})
    k = it['CODIGO']
    if ign1 == 'S' and h['COMPTE'] == 'N1': continue
    if h['HORAX'] > hmax: continue
    if it['COMPTE'] not in ('TK', 'N1') or not takes(k): continue
    s = 1 if it['COMPTE'] == 'TK' else -1
    if k in stock and 'NOSTK' not in it['BONO']:
        stock[k] -= it['CANTID'] * s * dd
    stkf_items[it['_recno']] = stock.get(k, Decimal(0))
for c in window(read('compras.dbf'), lambda r: r['HORA']):
    k = c['CODIGO']
    if c['HORA'] > hmax or not takes(k): continue
    if ign999 == 'S' and c['ID_CONCEPT'] == 999: continue
    if k in stock: stock[k] += c['CANTIDAD'] * dd
    stkf_buys[c['_recno']] = stock.get(k, Decimal(0))
for l in window(read('log_stk.dbf'), lambda r: r['HORA']):
    k = '%7d' % int(l['CODIGO'])
    if l['HORA'] > hmax or not takes(k): continue
    if k in stock: stock[k] += (l['DESPUES'] - l['ANTES']) * dd
bad = 0; checked = 0
for r in read('producto.dbf'):
    k = '%7d' % int(r['CODIGO'])
    want = stock[k] if first[k] == r['_recno'] else None
    if want is not None:
        checked += 1
        if r['ST_REAL'] != want:
            bad += 1; print('product', k.strip(), 'stock', r['ST_REAL'], 'expected', want)
for name, want in (('compitem.dbf', stkf_items), ('compras.dbf', stkf_buys)):
    for r in read(name):
        exp = want.get(r['_recno'], Decimal(0))  # the sample writes 0 into STK_F
        checked += 1
        if r['STK_F'] != exp:
            bad += 1; print(name, r['_recno'], 'STK_F', r['STK_F'], 'expected', exp)
print('checked', checked, 'differences', bad, 'items', len(stkf_items), 'purchases', len(stkf_buys))
sys.exit(1 if bad else 0)
)PY";

// Facts about the generated movements: several months of sales with times
// of day, missing products, inventory purchases, deleted rows.
const char* kFacts = R"PY(
import dbfread, sys
d = sys.argv[1]
items = dbfread.DBF(d + '/compitem.dbf', encoding='cp850')
heads = dbfread.DBF(d + '/compenca.dbf', encoding='cp850')
buys = dbfread.DBF(d + '/compras.dbf', encoding='cp850', load=True)
log = dbfread.DBF(d + '/log_stk.dbf', encoding='cp850', load=True)
codes = set('%7d' % r['CODIGO'] for r in dbfread.DBF(d + '/producto.dbf', encoding='cp850'))
months = len(set((r['FECHA'].year, r['FECHA'].month) for r in items))
times = len(set(r['HORAX'] for r in heads))
print('months', months, 'times', times,
      'missing', sum(1 for r in buys.records if r['CODIGO'] not in codes),
      sum(1 for r in log.records if '%7d' % r['CODIGO'] not in codes),
      'inventory', sum(1 for r in buys.records if r['ID_CONCEPT'] == 999),
      'deleted', len(buys.deleted), len(log.deleted))
)PY";

// Finds the first "word " in the output and reads whitespace-separated integers after it, keeping
// the one at position `which` (0 for the first). For example, with "missing 3 7 inventory 2",
// count(out, "missing", 1) reads 3 and then 7 and returns 7. It returns -1 when the word never
// appears.
int count(const std::string& out, const std::string& word, int which = 0) {
  size_t p = out.find(word + " ");
  if (p == std::string::npos) return -1;
  std::istringstream in(out.substr(p + word.size()));
  int v = -1;
  for (int i = 0; i <= which; ++i) in >> v;
  return v;
}

// The sample is generated once, and then each form gets its own copy to run on. The oracle and
// lurko must agree on the stock of every product and on every STK_F, whatever lurko's own code
// does.
TEST(LurkoSample, OneMonthOfTheSampleDatabaseAgreesWithAnIndependentReckoning) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  std::string out;
  // Four months of data up to the given day, with enough purchases and stock-log records that the
  // windows below hold many movements of each kind.
  ASSERT_EQ(testenv::runCommand(quote((testenv::binaryDir() / "bin" / "samplegen").string()) + " " +
                                    quote(dir) +
                                    " --products 1500 --months 4 --purchases 3000"
                                    " --stock-log 1500 --today 20240315 2>&1",
                                &out),
            0)
      << out;
  { std::ofstream(dir + "/oracle.py") << kOracle; }
  { std::ofstream(dir + "/facts.py") << kFacts; }
  out.clear();
  ASSERT_EQ(
      testenv::runCommand("/usr/bin/python3 " + quote(dir + "/facts.py") + " " + quote(dir), &out),
      0)
      << out;
  // The checks below make sure the sample holds the cases the oracle treats apart, so agreement is
  // not won on easy data. It needs at least four months and more than 30 distinct HORAX values in
  // the headers, so the hour limits really cut rows.
  EXPECT_GE(count(out, "months"), 4) << out;
  EXPECT_GT(count(out, "times"), 30) << out;
  // Index 0 is purchases and index 1 is stock-log records whose code is not in the master. For
  // these the oracle moves no stock and records STK_F as 0.
  EXPECT_GT(count(out, "missing", 0), 0) << out;
  EXPECT_GT(count(out, "missing", 1), 0) << out;
  EXPECT_GT(count(out, "inventory"), 0) << out;
  // Deleted rows in compras.dbf (index 0) and log_stk.dbf (index 1). The oracle reads the raw
  // bytes, so deleted rows take part there like any other.
  EXPECT_GT(count(out, "deleted", 0), 0) << out;
  EXPECT_GT(count(out, "deleted", 1), 0) << out;

  // The direct run covers one whole month. On the first day, rows before hMin are skipped. On
  // every day of the window, rows after hMax are skipped, as the oracle's time checks show.
  Form direct;
  direct.desde = day(1, 2);
  direct.hasta = day(29, 2);
  direct.hMin = "09:30:00";
  direct.hMax = "19:00:00";
  // The inverse run turns every sign around (the oracle's dd becomes -1). It skips N1 lines,
  // counts the ID_CONCEPT 999 purchases, limits itself to products whose PREFIJO starts with F,
  // and uses a window that crosses a month boundary.
  Form inverse = direct;
  inverse.doi = "I";
  inverse.ign1 = "S";
  inverse.ignora999 = "N";
  inverse.fop = "F";
  inverse.desde = day(20, 1);
  inverse.hasta = day(10, 2);
  // Each form works on a fresh copy of the generated directory, so the first run's writes to
  // producto.dbf and STK_F never reach the second run's input.
  for (const Form& f : {direct, inverse}) {
    SCOPED_TRACE(f.doi);
    testenv::TempDir work;
    std::string wd = work.path().string();
    std::filesystem::copy(dir, wd, std::filesystem::copy_options::recursive);
    RunResult r = run(wd, f);
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    // These are the oracle's arguments in the order its argv expects. dtos gives YYYYMMDD, the
    // form in which the oracle compares FECHA as text.
    std::string args = " " + tables::dtos(f.desde) + " " + tables::dtos(f.hasta) + " " + f.hMin +
                       " " + f.hMax + " " + f.doi + " " + f.ign1 + " " + f.ignora999 + " " + f.fop;
    out.clear();
    // The script stays in the original directory but reads the copy. Its master is that copy's
    // producto.lrk, the state from before the run.
    int st = testenv::runCommand(
        "/usr/bin/python3 " + quote(dir + "/oracle.py") + " " + quote(wd) + args + " 2>&1", &out);
    // The oracle's summary line comes last, so the final 300 characters are enough to show the
    // counts when they fail. A status failure shows the start of the output, where the differences
    // are listed.
    std::string tail = out.substr(out.size() > 300 ? out.size() - 300 : 0);
    EXPECT_EQ(st, 0) << out.substr(0, 3000);
    // A minimum of sale lines and purchases inside the window, so that agreement is never reached
    // over an almost empty set.
    EXPECT_GT(count(out, "items"), 100) << tail;
    EXPECT_GT(count(out, "purchases"), 50) << tail;
    expectIndexClean(wd, "producto", "producto");
  }
}

}  // namespace
