// tolbanex on the sample database against an independent reckoning: a
// small Python program reads the backup producto.tbx, ini.dbf and the PAMI
// table byte by byte (its own reading of the dBASE layout), ranks every
// product, walks the groups and works out which products are retired, what
// their fields become and which log and order lines the run owes; it then
// compares that with producto.dbf, the order file and log_tnox.txt.
#include <gtest/gtest.h>

#include "tests/apps/tolbanex_fixture.h"

using namespace tbx;

namespace {

const char* kReckoning = R"PY(
import struct, sys
from decimal import Decimal
d, order_file, stk, notocar = sys.argv[1], sys.argv[2], sys.argv[3] == '1', sys.argv[4] == '1'

def table(path):
    b = open(path, 'rb').read()
    n, hlen, rlen = struct.unpack('<IHH', b[4:12])
    fields, off, at = [], 1, 32
    while b[at] != 0x0D:
        name = b[at:at + 11].split(b'\0')[0].decode()
        fields.append((name, chr(b[at + 11]), off, b[at + 16]))
        off += b[at + 16]
        at += 32
    rows = []
    for i in range(n):
        r = b[hlen + i * rlen: hlen + (i + 1) * rlen]
        rows.append({f: r[o:o + l].decode('cp850') for f, t, o, l in fields})
    return rows

def num(s):
    s = s.strip()
    return Decimal(s) if s and s[0] != '*' else Decimal(0)

ini = {r['NOMBRE'].strip().upper(): r['VALOR'].strip().upper()
       for r in table(d + '/ini.dbf') if num(r['TERMINAL']) == 0}
order = ini.get('TOLBANEX', '')
labs = {k: ini.get('LABS_PRIO_' + k, '') for k in 'ADP'}
drg = ini.get('TBX_DRG_PRI', '')
pami = {num(r['CODIGO']) for r in table(d + '/tvl/vademecu/v_pami.dbf')}
before = table(d + '/producto.tbx')
after = table(d + '/producto.dbf')

def digit(r):
    c, c2 = num(r['CODIGO']), num(r['CODIGO2'])
    if 0 < c2 < 70000 and c > 0:
        src = 'A'
    elif c != 0 and any(w in r['POTENCIA'] for w in ('DDS', 'ASO', 'SUI', 'PERFOX', 'ACO', 'DIS')):
        src = 'D'
    else:
        src = 'P'
    pos = order.find(src) + 1
    lab = '%04d' % int(num(r['LABORA'].strip() or '0'))
    sales = num(r['ST_REAL']) > 0 or num(r['VENTAS_MES']) + sum(num(r['ANT_%d' % i]) for i in range(1, 7)) > 0
    busy = not stk and sales
    if src == 'A':
        top = ('X' not in order and (c in pami or num(r['FORMA']) in (55, 56, 57, 18))) or lab in labs['A'] or busy
    elif src == 'D':
        top = lab in labs['D'] or busy or (drg != '' and drg in r['POTENCIA'])
    else:
        top = lab in labs['P'] or busy
    return 0 if top else pos

keyed = sorted((num(r['CODVAR']), digit(r), i) for i, r in enumerate(before) if num(r['CODVAR']) > 0)
retired, logs, lines = {}, [], []
k = 0
while k < len(keyed):
    group, best, _ = keyed[k]
    k += 1
    survivor = None
    while k < len(keyed) and keyed[k][0] == group:
        _, dg, i = keyed[k]
        r = before[i]
        if dg == best or 'REF:' in r['CODVARX'] or (notocar and 'NOTOCAR' in r['CODVARX']):
            k += 1
            continue
        if survivor is None:
            survivor = keyed[k - 1][2]
        retired[i] = survivor
        stock = num(r['ST_REAL'])
        if stock > 0:
            logs.append((int(num(r['CODIGO'])), int(num(before[survivor]['CODIGO']))))
            lines.append('%7d|%s|%d' % (int(num(before[survivor]['CODIGO'])),
                                        before[survivor]['DESCRIP'].rstrip(), int(stock)))
        k += 1

bad = []
def expect(what, got, want):
    if got != want and len(bad) < 20:
        bad.append('%s: %r != %r' % (what, got, want))
for i, (b, a) in enumerate(zip(before, after)):
    if i in retired:
        w = len(b['DESCRIP'])
        desc = b['DESCRIP'] if b['DESCRIP'].startswith('ZZ') else ('ZZ' + b['DESCRIP'].lstrip()).ljust(w)[:w]
        expect('descrip %d' % (i + 1), a['DESCRIP'], desc)
        expect('codprod %d' % (i + 1), a['CODPROD'].rstrip(), 'X' + ('%13d' % int(num(b['CODVAR']))))
        expect('codvarx %d' % (i + 1), a['CODVARX'].rstrip(), 'NOCOMPRAS NOFICHAR')
        expect('codvar %d' % (i + 1), num(a['CODVAR']), 0)
        expect('st_real %d' % (i + 1), num(a['ST_REAL']), 0)
    else:
        expect('record %d' % (i + 1), a, b)
expect('records', len(after), len(before))
got_lines = ['%s|%s|%d' % (r['CODIGO'], r['DESCRIP'].rstrip(), int(num(r['CANTID'])))
             for r in table(d + '/' + order_file)]
expect('order lines', got_lines, lines)
log = open(d + '/log_tnox.txt', 'rb').read().decode('cp850').split('\r\n')[1:] if logs else []
got_logs = [(int(l.split('|')[2]), int(l.split('Queda->')[1].split('|')[2])) for l in log]
expect('log lines', got_logs, logs)
print('retired %d logged %d' % (len(retired), len(logs)))
print('\n'.join(bad) if bad else 'OK')
)PY";

// Builds a sample database, runs tolbanex on it twice, and after each run has the Python reckoning
// check the result.
TEST(TolbanexSample, TheSampleDatabaseAgreesWithAnIndependentReckoning) {
  testenv::TempDir tmp;
  // The database sits in a subdirectory, so reckon.py, written one level up, stays out of the
  // directory the program works in.
  const std::string dir = tmp.path().string() + "/s";
  auto bin = testenv::binaryDir() / "bin";
  // Only products are generated, 15% of them as duplicates; the other tables stay empty and the
  // day is fixed by --today.
  ASSERT_EQ(testenv::runCommand(quote((bin / "samplegen").string()) + " " + quote(dir) +
                                " --products 4000 --vouchers 0 --purchases 0 --stock-log 0"
                                " --duplicates 0.15 --today 20240315 >/dev/null"),
            0);
  { std::ofstream(tmp.path().string() + "/reckon.py") << kReckoning; }
  // The sample's settings: "ADP", laboratories 0012 (Alfabeta) and 0101
  // (own), the wholesaler word DDS.
  tbx::Setup setup{"ADP", "0012", "", "0101", "DDS"};
  // `args` go to tolbanex; `stk` and `notocar` tell the reckoning which rules those arguments
  // switch on, so the two must match.
  struct Case {
    std::vector<std::string> args;
    bool stk, notocar;
  } cases[] = {{{}, false, false}, {{"STK", "NOTOCAR"}, true, true}};
  // Both cases use the same directory, so the second run starts from whatever the first run left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stk);
    RunResult r = run(dir, c.args, false, dir);
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    std::string out;
    // The script gets the data directory, the order file's name and the two flags as "1" or "0".
    // Its stderr is joined to `out`, so a Python error shows up in the failure message.
    testenv::runCommand(testenv::python() + " " + quote(tmp.path().string() + "/reckon.py") + " " +
                            quote(dir) + " " + orderFile() + " " + (c.stk ? "1" : "0") + " " +
                            (c.notocar ? "1" : "0") + " 2>&1",
                        &out);
    // The summary line comes first, so a clean check ends with "OK" on a line of its own.
    EXPECT_NE(out.find("\nOK"), std::string::npos) << out;
    // Each run must retire at least one product; otherwise the agreement above would prove
    // nothing.
    EXPECT_EQ(out.find("retired 0 "), std::string::npos) << out;
    // Both index bags must agree with producto after each of the two runs.
    expectBagsClean(dir, setup, c.args, dir);
  }
}

}  // namespace
