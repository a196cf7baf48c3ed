// dbftool on tables and bags of the later 32-bit programs (peer files): the
// bags verify clean and their integer keys read as the values an
// independent reader finds in the table.
#include <gtest/gtest.h>

#include "tests/test_env.h"

namespace fs = std::filesystem;

namespace {

int dbftool(const fs::path& dir, const std::string& args, std::string* out) {
  out->clear();
  return testenv::runCommand(
      "cd " + testenv::shellQuote(dir.string()) + " && " +
          testenv::shellQuote((testenv::binaryDir() / "bin" / "dbftool").string()) + " " + args +
          " 2>&1",
      out);
}

TEST(DbftoolLaterTables, BagsVerifyAndIntegerKeysAreTheFieldValues) {
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  testenv::TempDir tmp;
  const fs::path peer = testenv::sharedDir() / "fixtures" / "peer" / "infused-dbf";
  for (const char* f : {"contacts.dbf", "contacts.CDX", "contacts.FPT", "types.dbf", "types.CDX",
                        "calls.dbf", "calls.CDX", "calls.FPT"})
    testenv::copyFile(peer / f, tmp.path() / f);
  struct Case {
    const char* table;
    const char* tag;
    const char* field;
  } cases[] = {{"contacts", "CONTACT_ID", "CONTACT_ID"},
               {"types", "TYPE_ID", "CONTACT_TY"},
               {"calls", "CALL_ID", "CALL_ID"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::string out;
    EXPECT_EQ(dbftool(tmp.path(), std::string("verify ") + c.table, &out), 0) << out;
    ASSERT_EQ(dbftool(tmp.path(), std::string("keys ") + c.table + ".CDX " + c.tag, &out), 0)
        << out;
    // The independent reader: every live record's value and number, in key
    // order, as "value|recno".
    std::string expect;
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], load=True, ignore_missing_memofile=True)\n"
        "rows = [(r[sys.argv[2]], i + 1) for i, r in enumerate(t.records)]\n"
        "for v, n in sorted(rows): print('%d|%d' % (v, n))\n";
    ASSERT_EQ(testenv::runCommand(
                  testenv::python() + " -c " + testenv::shellQuote(script) + " " +
                      testenv::shellQuote((tmp.path() / (std::string(c.table) + ".dbf")).string()) +
                      " " + c.field,
                  &expect),
              0)
        << expect;
    EXPECT_EQ(out, expect);
  }
}

}  // namespace
