// vostrel on the sample database: samplegen writes what a run needs, and
// the listing of the form's example settlements with the invoices agrees
// with an independent reckoning over compenca (dbfread): the same vouchers
// (delivery notes and invoices of those settlements in the window, cancelled
// ones left out, deleted ones in), the grand totals of list_re.txt, and
// customers without an account among them.
#include <gtest/gtest.h>

#include "tests/apps/vostrel_fixture.h"

using namespace vfix;

namespace {

const char* kReckon = R"PY(
import datetime, dbfread, sys
from decimal import Decimal
d = sys.argv[1]
first, last = datetime.date(2023, 12, 1), datetime.date(2024, 1, 15)
want = set()
net = efecti = iva = Decimal(0)
t = dbfread.DBF(d + '/compenca.dbf', encoding='cp850')
def rows():  # the records marked deleted are listed like any other
    yield from t
    yield from t.deleted
for r in rows():
    if not (first <= r['FECHA'] <= last) or r['COMPTE'] not in ('RE', 'TK') or r['ANULA'] == 'S':
        continue
    if '%04d' % r['LIQUIDAC'] not in '0001_5249_0232':
        continue
    want.add((r['COMPTE'], r['NUMERO']))
    dec = lambda f: Decimal('%.2f' % r[f])
    net += dec('EFECTI') + dec('DESC_OS') + dec('COSEG')
    efecti += dec('EFECTI')
    iva += dec('IVA')
got = set((r['COMPTE'], r['NUCOMPTE']) for r in dbfread.DBF(d + '/list_rex.dbf'))
print('SAME' if got == want else 'DIFFERENT %r %r' % (sorted(want - got), sorted(got - want)))
print('TYPES', sorted(set(c for c, n in got)))
print('NOACCOUNT', sum(1 for r in dbfread.DBF(d + '/list_rex.dbf') if not r['CUENTA'].strip()) > 0)
print('TOTALS %.2f %.2f %.2f' % (iva, efecti, net))
)PY";

TEST(VostrelSample, ExampleSettlementsAndInvoicesAgreeWithAReckoning) {
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  std::string out;
  ASSERT_EQ(testenv::runCommand(
                quote(bin("samplegen")) + " " + quote(d) + " --products 2000 --today 20240115 2>&1",
                &out),
            0)
      << out;
  Form f;
  f.fec1 = "011223";
  f.fec2 = "150124";
  f.liqs = "0001_5249_0232";
  f.agreTk = "S";
  RunResult r = run(d, keys(f));
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  { std::ofstream(d + "/reckon.py") << kReckon; }
  out.clear();
  testenv::runCommand(testenv::python() + " " + quote(d + "/reckon.py") + " " + quote(d) + " 2>&1",
                      &out);
  EXPECT_NE(out.find("SAME\n"), std::string::npos) << out;
  EXPECT_NE(out.find("TYPES ['RE', 'TK']\n"), std::string::npos) << out;
  EXPECT_NE(out.find("NOACCOUNT True\n"), std::string::npos) << out;
  size_t at = out.find("TOTALS ");
  ASSERT_NE(at, std::string::npos) << out;
  std::istringstream totals(out.substr(at + 7));
  std::string iva, efecti, net;
  totals >> iva >> efecti >> net;
  std::string report = readFile(d + "/list_re.txt");
  auto tail = [&](const std::string& label, const std::string& amount, int width) {
    return label + std::string(size_t(width) - amount.size(), ' ') + amount;
  };
  EXPECT_NE(report.find(tail("Total IVA:  ", iva, 12)), std::string::npos) << iva;
  EXPECT_NE(report.find(tail("Total A/C Cliente:", efecti, 12) + " *"), std::string::npos);
  EXPECT_EQ(report.substr(report.size() - 35), tail("Total (iva incluido):", net, 14));
}

}  // namespace
