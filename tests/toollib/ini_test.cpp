// The configuration store over ini.dbf and its bag: keys in any case, names
// cut to 15 characters, per-terminal entries, blank values, a missing
// table, soft seek, writes under a record lock, and the failure exit.
#include "toollib/ini.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "toollib_fixture.h"

using tables::Value;

namespace {

class Ini : public ::testing::Test {
 protected:
  void SetUp() override {
    p.c.settings.exclusive = false;
    dazad::createIniTable(p.c.dataDir, {{"ajuste_video", 0, "N"},
                                        {"nombre_muy_largo_x", 0, "largo"},
                                        {"blanco", 0, "   "},
                                        {"por_terminal", 0, "todas"},
                                        {"por_terminal", 3, "tres"},
                                        {"con_blancos", 0, "  a b  "}});
  }
  dztest::Program p;
};

TEST_F(Ini, ReadsEntriesByTheirKey) {
  struct Case {
    const char* name;
    const char* term;
    const char* dflt;
    const char* want;
  } cases[] = {
      {"ajuste_video", "0", "S", "N"},
      {"AJUSTE_VIDEO", "0", "S", "N"},
      {"Ajuste_Video", "0", "S", "N"},
      {"nombre_muy_largo_y", "0", "", "largo"},  // same first 15 characters
      {"nombre_muy_larg", "0", "", "largo"},
      {"nombre_muy_lar", "0", "d", "d"},  // a shorter name is another key
      {"blanco", "0", "S", "S"},          // a blank value cannot override
      {"por_terminal", "0", "", "todas"},
      {"por_terminal", "3", "", "tres"},
      {"por_terminal", "7", "x", "x"},  // no fall-back to terminal 0
      {"con_blancos", "0", "", "a b"},
      {"no_existe", "0", "def", "def"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dazad::GET_INI(c.name, c.term, std::string_view(c.dflt)), c.want)
        << c.name << "/" << c.term;
}

TEST_F(Ini, KeepsTheCallersAreaAndSwitchesSoftSeekOff) {
  dztest::makeTable("otra", {{"X", 'C', 1, 0, 0}}, {});
  p.c.areas().select(3);
  p.c.areas().current().use("otra");
  p.c.settings.softSeek = true;
  EXPECT_EQ(dazad::GET_INI("ajuste_video", "0", "S"), "N");
  EXPECT_FALSE(p.c.settings.softSeek);
  EXPECT_EQ(p.c.areas().selected(), 3);
  EXPECT_EQ(p.c.areas().firstFree(), 1);
}

TEST_F(Ini, MissingTableGivesTheDefaultOfAnyType) {
  ASSERT_EQ(::unlink(p.dir.file("ini.dbf").c_str()), 0);
  Value d = dazad::GET_INI("ajuste_video", "0", Value::number(12));
  ASSERT_TRUE(d.isNumber());
  EXPECT_EQ(d.num(), 12);
  dazad::PUT_INI("ajuste_video", "0", "S");  // nothing to change, no error
  EXPECT_FALSE(p.exists("ini.dbf"));
}

TEST_F(Ini, PutReplacesAnExistingEntryOnly) {
  dazad::PUT_INI("AJUSTE_VIDEO", "0", "  S  ");
  EXPECT_EQ(dazad::GET_INI("ajuste_video", "0", "x"), "S");
  dazad::PUT_INI("por_terminal", "3", "otra");
  EXPECT_EQ(dazad::GET_INI("por_terminal", "3", ""), "otra");
  EXPECT_EQ(dazad::GET_INI("por_terminal", "0", ""), "todas");
  dazad::PUT_INI("nueva", "0", "v");
  EXPECT_EQ(dazad::GET_INI("nueva", "0", "no"), "no");
  EXPECT_FALSE(p.c.areas().current().used());
}

// The bag as an independent reader sees it: one tag, 17-character keys.
TEST_F(Ini, BagReadsBackWithAnIndependentReader) {
  ASSERT_TRUE(testenv::havePython());
  std::string tool = (testenv::sharedDir() / "tools" / "cdx_keys.py").string();
  const std::string py = testenv::shellQuote(testenv::python()) + " ";
  std::string out;
  ASSERT_EQ(testenv::runCommand(py + tool + " " + p.dir.file("ini.cdx") + " --tags", &out), 0);
  EXPECT_NE(out.find("INI|UPPER(NOMBRE)+STR(TERMINAL,2)||17|"), std::string::npos) << out;
  ASSERT_EQ(testenv::runCommand(py + tool + " " + p.dir.file("ini.cdx") + " INI C", &out), 0);
  EXPECT_NE(out.find("|POR_TERMINAL    3"), std::string::npos) << out;
  EXPECT_NE(out.find("|AJUSTE_VIDEO    0"), std::string::npos) << out;
}

// Another program holds ini.dbf exclusively and the operator gives up: the
// failure box, then the program ends with the library's status for
// persistent trouble with shared files.
TEST_F(Ini, GivingUpTheOpenEndsTheProgram) {
  EXPECT_EXIT(
      {
        dztest::Holder holder(p.c.dataDir, "ini", true);
        p.keys("{Esc}x");
        dazad::GET_INI("ajuste_video", "0", "S");
        std::_Exit(9);  // not reached
      },
      ::testing::ExitedWithCode(tables::kExitNetworkAlarm), "");
}

}  // namespace
