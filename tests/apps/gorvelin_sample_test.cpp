// gorvelin on the sample database against an independent reckoning: a short
// Python program reads the tables' bytes, works the audit out with exact
// fractions and writes the report it expects (every kind of line the sample's
// deliberate faults give), then, after a correction run, the deleted flags
// and header VAT it expects. Thousands of vouchers make the passes cross
// their batches many times.
#include <gtest/gtest.h>

#include "tests/apps/gorvelin_fixture.h"

using namespace gfix;

namespace {

// A stand-alone Python reckoning, run with a data directory and a mode. Each table is read
// straight from its bytes: the record count is at bytes 4–8, the header length at 8–10 and the
// record length at 10–12, and 32-byte field descriptors follow from byte 32 up to 0x0D. Field
// offsets start at 1, past the deletion flag. Numbers become exact Fractions, and r2 rounds halves
// away from zero: 2.345 gives 234.5+0.5, floored to 235, so 2.35, and -2.345 gives -2.35. Mode
// "report" prints the CRLF-joined cp850 report; any other mode prints every item's deletion flag
// and every header's IVA.
const char* kReckoning = R"PY(
import sys
from fractions import Fraction
from decimal import Decimal
d, mode = sys.argv[1], sys.argv[2]

def table(name):
    raw = open(d + '/' + name, 'rb').read()
    n = int.from_bytes(raw[4:8], 'little'); hl = int.from_bytes(raw[8:10], 'little')
    rl = int.from_bytes(raw[10:12], 'little')
    fields = []; off = 1; p = 32
    while raw[p] != 0x0D:
        fields.append((raw[p:p+11].split(b'\0')[0].decode(), chr(raw[p+11]), off, raw[p+16]))
        off += raw[p+16]; p += 32
    rows = []
    for r in range(n):
        rec = raw[hl + r * rl: hl + (r + 1) * rl]
        row = {'_recno': r + 1, '_deleted': rec[0:1] == b'*'}
        for name, t, o, ln in fields:
            b = rec[o:o+ln]
            if t == 'N':
                s = b.decode().strip()
                row[name] = Fraction(Decimal(s)) if s else Fraction(0)
            else:
                row[name] = b.decode('cp850')
        rows.append(row)
    return rows

def r2(x):  # to the cent, halves away from zero, exactly
    cents = (abs(x) * 100 + Fraction(1, 2)).__floor__()
    return (Decimal(-cents if x < 0 else cents) / 100).quantize(Decimal('0.01'))
def amt(x): return '%12s' % r2(x)
def num(x, w): return '%*d' % (w, int(x))
def date(s): return s[6:8] + '/' + s[4:6] + '/' + s[2:4]
def key(c, n): return c + num(n, 6)

enca, item = table('compenca.dbf'), table('compitem.dbf')
pagos = {key(r['COMPTE'], r['NUMERO']) for r in table('pagos.dbf')}
afi = {key(r['COMPTE'], r['NROCOMPTE']) for r in table('datoafi.dbf')}
taxed = {}
for r in table('deptos.dbf'):
    taxed.setdefault(num(r['DEPTO'], 4), r['IVA'] > 0)
lines_of = {}
for r in item:
    lines_of.setdefault(key(r['COMPTE'], r['NUMERO']), []).append(r)
audited = lambda c: c in 'TK_N1_OS_EN'
correct = mode == 'correct'
tol = Fraction(10)
out = []
deleted = {r['_recno']: r['_deleted'] for r in item}
iva_after = {r['_recno']: r['IVA'] for r in enca}
for h in sorted(enca, key=lambda r: (r['FECHA'], r['_recno'])):
    c = h['COMPTE']
    if not audited(c):
        continue
    k = key(c, h['NUMERO'])
    head = c + ' N\u00ba ' + num(h['NUMERO'], 6) + ' ' + num(h['LIQUIDAC'], 4) + ' ' + date(h['FECHA'])
    tail = num(h['PTO_VTA'], 4) + ' ' + h['HORAX']
    hnet = h['EFECTI'] + h['DESC_OS'] + h['COSEG'] + h['COSEG2']
    ls = lines_of.get(k)
    if not ls:
        out.append('El comprobante ' + head + ' ' + amt(hnet) + ' ' + tail + ' No est\u00e1 en el compitem')
    else:
        g = n = t = Fraction(0); vale = False
        for l in ls:
            g += l['PREC_U'] * l['CANTID']; n += l['NETO'] * l['CANTID']
            if taxed.get(num(l['DEPTO'], 4), False):
                t += l['NETO'] * l['CANTID']
            vale = vale or l['VALE'] > 0
            if correct and g > h['NOMINAL']:
                deleted[l['_recno']] = True
        vm = 'VALE' if vale else ''
        if abs(abs(h['NOMINAL']) - abs(g)) > tol:
            out.append('Compte ' + head + ' DIFIEREN BRUTOS ' + amt(h['NOMINAL']) + ' ' + amt(g) + ' ' + tail + ' ' + vm)
        if not correct and r2(abs(abs(hnet) - abs(n))) > tol:
            out.append('Compte ' + head + ' DIFIEREN NETOS ' + amt(hnet) + ' ' + amt(n) + ' ' + amt(hnet - n) + ' ' + tail + ' ' + vm)
        vat = t * 21 / 121
        if abs(h['IVA'] - vat) > tol / 5:
            if correct:
                iva_after[h['_recno']] = Fraction(r2(vat))
            else:
                out.append('Compte ' + head + ' DIFIERE EL IVA ' + amt(h['IVA']) + ' ' + amt(vat) + ' ' + amt(h['IVA'] - vat) + ' ' + tail + ' ' + h['HAYPAGOS'])
    if h['HAYPAGOS'] == 'S' and c in ('TK', 'N1') and k not in pagos:
        out.append('El comprobante ' + head + ' ' + amt(h['NOMINAL']) + ' ' + tail + ' No est\u00e1 en el pagos')
    if h['HAYDATO'] == 'S' and c == 'TK' and k not in afi:
        out.append('El comprobante ' + head + ' ' + amt(h['NOMINAL']) + ' ' + tail + ' No est\u00e1 en el datoafi')
out += ['', 'Proceso Inverso (solo compitem / compenca)']
keys = {key(r['COMPTE'], r['NUMERO']) for r in enca}
for l in sorted(item, key=lambda r: (r['FECHA'], r['_recno'])):
    if audited(l['COMPTE']) and key(l['COMPTE'], l['NUMERO']) not in keys:
        out.append('El comprobante ' + l['COMPTE'] + ' N\u00ba ' + num(l['NUMERO'], 6) + ' ' + date(l['FECHA']) + ' No est\u00e1 en el COMPENCA')
if mode == 'report':
    sys.stdout.buffer.write(('\r\n' + '\r\n'.join(out)).encode('cp850'))
else:
    for r in sorted(deleted): print('item', r, int(deleted[r]))
    for r in sorted(iva_after): print('iva', r, r2(iva_after[r]))
)PY";

// What the tables hold now, in the reckoning's "after" form.
const char* kAfter = R"PY(
import sys
from decimal import Decimal
d = sys.argv[1]
def rows(name, field):
    raw = open(d + '/' + name, 'rb').read()
    n = int.from_bytes(raw[4:8], 'little'); hl = int.from_bytes(raw[8:10], 'little')
    rl = int.from_bytes(raw[10:12], 'little'); off = 1; p = 32; at = None
    while raw[p] != 0x0D:
        if raw[p:p+11].split(b'\0')[0].decode() == field: at = (off, raw[p+16])
        off += raw[p+16]; p += 32
    return [raw[hl + r * rl: hl + (r + 1) * rl] for r in range(n)], at
recs, _ = rows('compitem.dbf', 'CANTID')
for i, rec in enumerate(recs): print('item', i + 1, int(rec[0:1] == b'*'))
recs, (o, ln) = rows('compenca.dbf', 'IVA')
for i, rec in enumerate(recs): print('iva', i + 1, Decimal(rec[o:o+ln].decode().strip() or '0').quantize(Decimal('0.01')))
)PY";

// Both the report and the correction are compared against the reckoning's output as whole strings,
// so any change to gorvelin's line layout, rounding or order shows here.
TEST(GorvelinSample, TheSampleDatabaseAgreesWithAnIndependentReckoning) {
  // Without Python there is nothing to compare against, so the test fails outright instead of
  // skipping.
  ASSERT_TRUE(testenv::havePython());
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  std::string out;
  // samplegen builds the sample with a fixed today, so the tables and the reckoning stay the same
  // from run to run; its output is kept for the failure message.
  ASSERT_EQ(
      testenv::runCommand(quote((testenv::binaryDir() / "bin" / "samplegen").string()) + " " +
                              quote(dir) + " --products 1000 --vouchers 6000 --today 20240115 2>&1",
                          &out),
      0)
      << out;
  { std::ofstream(dir + "/reckon.py") << kReckoning; }
  { std::ofstream(dir + "/after.py") << kAfter; }
  // The lambda fails the test on a non-zero exit but still returns the output, so the caller's
  // comparison also reports the mismatch.
  auto python = [&](const std::string& args) {
    std::string o;
    EXPECT_EQ(testenv::runCommand(testenv::shellQuote(testenv::python()) + " " + args, &o), 0) << o;
    return o;
  };
  const std::string reckon = quote(dir + "/reckon.py") + " " + quote(dir);
  // Both reckonings run on the untouched tables before gorvelin starts, because the correction run
  // rewrites compitem and compenca in place.
  std::string expected = python(reckon + " report");
  std::string corrected = python(reckon + " correct");

  Form f;
  f.fec1 = "010123";
  f.fec2 = "311224";
  f.cn = "S";
  f.iva4 = "S";
  // The first run uses the form above; its report file must equal the reckoning's report byte for
  // byte, CRLFs included.
  RunResult r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report, expected);
  // Every kind of finding is there.
  for (const char* kind :
       {"No está en el compitem", "DIFIEREN BRUTOS", "DIFIEREN NETOS", "DIFIERE EL IVA",
        "No está en el pagos", "No está en el datoafi", "No está en el COMPENCA", "VALE"})
    EXPECT_NE(r.report.find(C(kind)), std::string::npos) << kind;

  // Correction: surplus lines deleted and VAT rewritten as reckoned.
  f.cn = "N";
  // Only cn, corrige and iva4 differ from the first run; the reckoning's "correct" output, taken
  // earlier, gives the tables expected afterwards.
  f.corrige = "S";
  f.iva4 = "X";
  r = run(dir, keys(f));
  ASSERT_EQ(r.status, 0) << r.output;
  // after.py prints the current deletion flags and the IVA rounded to cents in the same
  // "item"/"iva" line format, so it compares directly with the reckoning.
  std::string after = python(quote(dir + "/after.py") + " " + quote(dir));
  EXPECT_TRUE(after == corrected) << "the tables differ from the reckoning after the correction";
  // Reckoning the corrected tables again gives a report of a different size, which shows the
  // correction changed findings and not only bytes.
  EXPECT_NE(python(reckon + " report").size(), expected.size());  // something was corrected
}

}  // namespace
