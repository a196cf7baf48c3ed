// Tables written by other programs read back field for field, and tables we
// write read back the same way by independent readers (python3-dbfread,
// python3-dbf). Both sides print the same normalised dump (see
// dbf_reference_dump.py) and the dumps must be equal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tables/context.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

// Turns each byte into two lower-case hex digits, high nibble first, e.g. byte 0xA4 gives "a4".
// Reading through unsigned char keeps bytes above 0x7F from shifting as negative values. Text in
// the dump then no longer depends on the code page.
std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Our side of the dump, through a work area.
std::string ourDump(Context& c, const std::string& path) {
  WorkArea& a = c.areas().current();
  // The table is opened shared under alias "T". A refusal becomes the dump "refused", so it shows
  // up as a mismatch against the reference.
  if (!a.use(path, "T", OpenMode::Shared)) return "refused";
  bool memoMissing = false;
  {
    fs::path p(path);
    bool any = false;
    // Looks for a memo file with the table's stem and the extension .fpt or .dbt, in any case.
    // Without one, memo fields are left out of the dump.
    for (auto& e : fs::directory_iterator(p.parent_path())) {
      std::string n = e.path().filename().string();
      for (auto& ch : n) ch = char(tolower(ch));
      std::string stem = p.stem().string();
      for (auto& ch : stem) ch = char(tolower(ch));
      if (n == stem + ".fpt" || n == stem + ".dbt") any = true;
    }
    memoMissing = !any;
  }
  std::ostringstream out;
  Value v;
  // Each record becomes one line: '*' when deleted, a space otherwise, then "|NAME=value" for each
  // field that is dumped.
  for (a.goTop(); !a.eof(); a.skip()) {
    out << (a.deleted() ? '*' : ' ');
    for (int i = 0; i < a.fieldCount(); ++i) {
      const FieldDef& f = a.field(i);
      char buf[64];
      std::string val;
      switch (f.type) {
        case 'C': {
          std::string_view r = a.raw(i);
          while (!r.empty() && (r.back() == ' ' || r.back() == '\0')) r.remove_suffix(1);
          val = hex(r);
          break;
        }
        case 'M':
          // continue skips the whole field, "|NAME=" included, not just its value.
          if (memoMissing) continue;
          a.get(i, v);
          val = hex(v.str());
          break;
        case 'N':
        case 'F':
        case 'I':
        case 'Y':
        case 'B':
          a.get(i, v);
          // Numbers are printed with four decimals, e.g. 12.5 gives "12.5000", which fits currency
          // values too.
          std::snprintf(buf, sizeof buf, "%.4f", v.num());
          val = buf;
          break;
        case 'D':
        case 'T':
          a.get(i, v);
          // An empty date prints as nothing.
          val = v.date() ? dtos(v.date()) : "";
          break;
        case 'L':
          val = a.get(i).log() ? "T" : "F";
          break;
        // Field types not listed here are left out of the dump.
        default:
          continue;
      }
      out << '|' << f.name << '=' << val;
    }
    out << '\n';
  }
  // Closing frees the current area for the next table.
  a.close();
  return out.str();
}

std::string referenceDump(const std::string& path) {
  std::string out;
  std::string script = (testenv::sourceDir() / "tests/tables/dbf_reference_dump.py").string();
  // Paths go inside single quotes, so spaces in them stay within one argument.
  int rc = testenv::runCommand("/usr/bin/python3 '" + script + "' '" + path + "'", &out);
  EXPECT_EQ(rc, 0) << path;
  return out;
}

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override { c.dataDir = dir.path().string(); }
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST_F(InteropTest, EveryPeerTableReadsLikeTheReferenceReader) {
  // Every .dbf or .DBF file under the peer fixtures is collected, at any depth.
  fs::path peer = testenv::sharedDir() / "fixtures/peer";
  ASSERT_TRUE(fs::exists(peer)) << peer;
  std::vector<std::string> paths;
  for (auto& e : fs::recursive_directory_iterator(peer)) {
    std::string ext = e.path().extension().string();
    if (ext == ".dbf" || ext == ".DBF") paths.push_back(e.path().string());
  }
  ASSERT_GE(paths.size(), 15u);
  // One run of the reference reader for all tables.
  std::string all;
  std::string script = (testenv::sourceDir() / "tests/tables/dbf_reference_dump.py").string();
  std::string cmd = "/usr/bin/python3 '" + script + "'";
  for (auto& p : paths) cmd += " '" + p + "'";
  ASSERT_EQ(testenv::runCommand(cmd, &all), 0);
  for (auto& p : paths) {
    SCOPED_TRACE(p);
    std::string mark = "== " + p + "\n";
    size_t at = all.find(mark);
    ASSERT_NE(at, std::string::npos);
    size_t from = at + mark.size();
    // The search starts one byte back, so an empty section is found too. For "== a\nX\n== b\n",
    // table a gets from=5 and to=6, giving "X\n". For "== a\n== b\n", to=4, giving "".
    size_t to = all.find("\n== ", from - 1);
    std::string theirs =
        all.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
    std::string ours = ourDump(c, p);
    // Only tables whose path contains "91.dbf" or "fox_pro6" may give an empty reference dump.
    EXPECT_FALSE(theirs.empty() && p.find("91.dbf") == std::string::npos &&
                 p.find("fox_pro6") == std::string::npos);
    EXPECT_EQ(ours, theirs);
  }
}

// A table written by python3-dbf (dBASE III with .dbt memos): CP850 text,
// memos, dates, logicals, numbers with decimals and a deleted record.
TEST_F(InteropTest, TableWrittenByPythonDbfReadsBack) {
  std::string path = dir.file("ventas.dbf");
  std::string py =
      "import dbf, datetime\n"
      "t = dbf.Table(r'" +
      path +
      "', 'NOMBRE C(20); PRECIO N(10,2); ALTA D; ACTIVO L; NOTA M', "
      "dbf_type='db3', codepage='cp850')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('Aspirina ñandú', 12.5, datetime.date(2024,2,29), True, 'Nota con acentos: "
      "áéíóú'))\n"
      "t.append(('Crema', -3.75, None, False, ''))\n"
      "t.append(('Borrado', 1, datetime.date(1999,12,31), None, 'x' * 700))\n"
      "dbf.delete(t[2])\n"
      "t.close()\n";
  std::string script = dir.file("make.py");
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(py.c_str(), f);
  std::fclose(f);
  ASSERT_EQ(testenv::runCommand("/usr/bin/python3 '" + script + "' 2>&1"), 0);
  std::string ours = ourDump(c, path);
  EXPECT_EQ(ours, referenceDump(path));
  // And the values themselves, as the programs see them.
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use(path));
  // The character field is padded to 20, hence the trim.
  EXPECT_EQ(std::string(rtrim(a.get("NOMBRE").str())), CP("Aspirina ñandú"));
  EXPECT_EQ(a.get("NOTA").str(), CP("Nota con acentos: áéíóú"));
  // PRECIO has two decimals, so 12.5 is held as 1250 hundredths.
  EXPECT_EQ(a.decimal(1).units, 1250);
  EXPECT_EQ(a.get("ALTA").date(), makeDate(2024, 2, 29));
  // Record 3 is the one python3-dbf deleted. Its 700-character memo must still read back in full.
  a.go(3);
  EXPECT_TRUE(a.deleted());
  EXPECT_EQ(a.get("NOTA").str(), std::string(700, 'x'));
}

// What we write — dBASE III with .dbt, FoxPro 2 with .fpt, plain dBASE III —
// reads back the same through python3-dbfread, and python3-dbf opens it.
TEST_F(InteropTest, TablesWeWriteReadByIndependentReaders) {
  for (uint8_t version : {uint8_t(0x03), uint8_t(0x83), uint8_t(0xF5)}) {
    SCOPED_TRACE(int(version));
    std::string name = "w" + std::to_string(version);
    std::vector<FieldDef> fields = {
        {"NOMBRE", 'C', 15, 0}, {"MONTO", 'N', 12, 2}, {"FECHA", 'D', 8, 0}, {"OK", 'L', 1, 0}};
    // Only the two memo versions get a TEXTO field; plain dBASE III has none.
    if (version != 0x03) fields.push_back({"TEXTO", 'M', 10, 0});
    WorkArea::createTable(c, name, fields, version);
    WorkArea& a = c.areas().current();
    ASSERT_TRUE(a.use(name));
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(a.append());
      a.put("NOMBRE", Value::text(CP("Perfumería ") + std::to_string(i)));
      a.put("MONTO", Value::number(i * 1000.05 - 2000));
      // Record 3 (i == 2) gets an empty date.
      a.put("FECHA", Value::date(i == 2 ? kEmptyDate : makeDate(2020 + i, 1 + i, 10)));
      a.put("OK", Value::logical(i % 2));
      if (version != 0x03)
        a.put("TEXTO",
              Value::text(i == 1 ? std::string() : std::string(i * 300 + 1, char('a' + i))));
      // The fourth record is deleted, so one deleted record is expected below.
      if (i == 3) a.deleteRecord();
    }
    // A memo rewritten shorter and longer keeps reading right.
    if (version != 0x03) {
      // Record 2's empty memo gains text, and record 5 grows from 1201 to 5000 characters.
      a.go(2);
      a.put("TEXTO", Value::text(CP("otra vez ñ")));
      a.go(5);
      a.put("TEXTO", Value::text(std::string(5000, 'z')));
    }
    a.close();
    std::string path = dir.file(name + ".dbf");
    EXPECT_EQ(ourDump(c, path), referenceDump(path));
    std::string out;
    EXPECT_EQ(testenv::runCommand("/usr/bin/python3 -c \"import dbf; t=dbf.Table(r'" + path +
                                      "', codepage='cp850'); t.open(); print(len(t), sum(1 for r "
                                      "in t if dbf.is_deleted(r)))\" 2>&1",
                                  &out),
              0)
        << out;
    // python3-dbf must count five records and one of them deleted.
    EXPECT_EQ(out, "5 1\n");
  }
}

// A Visual FoxPro table we write (binary memo pointers, backlink, integer,
// currency, double and datetime fields) reads the same through dbfread.
TEST_F(InteropTest, VisualFoxProTableWeWriteReadsBack) {
  WorkArea::createTable(c, "vfp",
                        {{"ID", 'I', 4, 0},
                         {"MONTO", 'Y', 8, 0},
                         {"TASA", 'B', 8, 2},
                         {"CUANDO", 'T', 8, 0},
                         {"NOTA", 'M', 4, 0},
                         {"NOMBRE", 'C', 10, 0}},
                        0x30);
  WorkArea& a = c.areas().current();
  ASSERT_TRUE(a.use("vfp"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(a.append());
    // ID takes -7, 99993 and 199993, a negative and larger integers.
    a.put("ID", Value::number(-7 + i * 100000));
    a.put("MONTO", Value::number(1234.5678 * (i - 1)));
    a.put("TASA", Value::number(0.1 * i));
    a.put("CUANDO", Value::date(makeDate(2023, 12, 31 - i)));
    // Memos are empty, 70 'l' and 140 'm'.
    a.put("NOTA", Value::text(i ? std::string(i * 70, char('k' + i)) : std::string()));
    a.put("NOMBRE", Value::text("N" + std::to_string(i)));
  }
  // The current record is the third, so MONTO holds 1234.5678 and reads back with the same four
  // decimals.
  EXPECT_EQ(a.get("MONTO").num(), 1234.5678);
  a.close();
  std::string path = dir.file("vfp.dbf");
  EXPECT_EQ(ourDump(c, path), referenceDump(path));
}

}  // namespace
