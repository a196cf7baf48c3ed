// The spreadsheet as a user opens it: LibreOffice (headless, a private
// profile) reads the list_rex.xlsx that a vostrel run had planivex write and
// saves it as CSV, cells as shown; its rows and values must be those of
// list_rex.dbf read by an independent reader. Skipped where LibreOffice is
// not installed (scripts/install_deps.sh installs it).
#include <gtest/gtest.h>

#include "tests/apps/vostrel_fixture.h"

using namespace vfix;

namespace {

// list_rex.dbf through dbfread, formatted as the spreadsheet shows it
// (dates day first with the century, numbers with their field's
// decimals), against LibreOffice's CSV.
const char* kCompare = R"PY(
import csv, dbfread, sys
table, sheet = sys.argv[1], sys.argv[2]
t = dbfread.DBF(table, encoding='cp850')
want = [[f.name for f in t.fields]]
for r in t:
    row = []
    for f in t.fields:
        v = r[f.name]
        if v is None or v == '':
            row.append('')
        elif f.type == 'D':
            row.append(v.strftime('%d/%m/%Y'))
        elif f.type == 'N':
            row.append('%.*f' % (f.decimal_count, v))
        else:
            row.append(str(v).rstrip())
    want.append(row)
got = [r for r in csv.reader(open(sheet, encoding='utf-8'))]
if got == want:
    print('SAME', len(want) - 1)
else:
    print('WANT', want)
    print('GOT ', got)
)PY";

TEST(VostrelSpreadsheet, LibreOfficeReadsTheRowsOfListRex) {
  std::string where;
  if (testenv::runCommand("command -v soffice", &where) != 0)
    GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/install_deps.sh installs it";
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  testenv::TempDir tmp, office;
  const std::string d = tmp.path().string();
  standardDb().write(d);
  RunResult r = run(d, keys(Form{}));
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  ASSERT_TRUE(std::filesystem::exists(d + "/list_rex.xlsx"));

  std::string out;
  int rc = testenv::runCommand(
      "cd " + quote(d) + " && soffice " +
          quote("-env:UserInstallation=file://" + office.path().string() + "/perfil") +
          " --headless --convert-to " +
          quote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false") +
          " --outdir " + quote(office.path().string()) + " list_rex.xlsx 2>&1",
      &out);
  ASSERT_EQ(rc, 0) << out;
  std::string csv = office.path().string() + "/list_rex.csv";
  ASSERT_TRUE(std::filesystem::exists(csv)) << out;
  { std::ofstream(office.file("compare.py")) << kCompare; }
  out.clear();
  testenv::runCommand(testenv::python() + " " + quote(office.file("compare.py")) + " " +
                          quote(d + "/list_rex.dbf") + " " + quote(csv) + " 2>&1",
                      &out);
  EXPECT_EQ(out, "SAME 5\n");
}

}  // namespace
