// The library's pure texts: zero-padded numbers, log framing and log lines
// byte for byte, entry keys, centring, scrambling, branch lists and the
// start-up profile table.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tables/context.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"
#include "toollib/access.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"
#include "toollib/startup.h"

using tables::Value;

namespace {

// The file is read in binary mode so the \r\n pairs and the code-page bytes are compared exactly.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text longer than the width keeps its rightmost characters, as "12345" gives "345", but a number
// that is too wide gives asterisks. Zeros go before a minus sign, 2.5 rounds up to 3, and " 7 " is
// trimmed before padding. Blank text stays blank, while empty text becomes all zeros.
TEST(Str0, Cases) {
  struct Case {
    Value v;
    int width;
    const char* want;
  } cases[] = {
      {Value::number(5), 3, "005"},     {Value::text("12"), 4, "0012"},
      {Value::text("12345"), 3, "345"}, {Value::number(12345), 3, "***"},
      {Value::number(-5), 4, "00-5"},   {Value::number(2.6), 2, "03"},
      {Value::number(2.5), 3, "003"},   {Value::text("   "), 3, "   "},
      {Value::text(""), 3, "000"},      {Value::text(" 7 "), 4, "0007"},
      {Value::number(0), 4, "0000"},    {Value::number(27), 5, "00027"},
  };
  for (const auto& c : cases) EXPECT_EQ(dazad::STR_0(c.v, c.width), c.want) << c.want;
}

class LogTest : public ::testing::Test {
 protected:
  // Logs are written to the temporary directory, and the member `act` makes this context the
  // active one for the calls under test.
  void SetUp() override { c.dataDir = dir.path().string(); }
  testenv::TempDir dir;
  tables::Context c;
  tables::Context::Activate act{c};
};

// Each call puts \r\n before its text rather than after it. Going by the expected bytes, text
// passed through CP stores each ñ as \xA4.
TEST_F(LogTest, PutlogtxtFramesEachLineWithALeadingLineBreak) {
  EXPECT_EQ(dazad::PUTLOGTXT("log_x.txt", "uno"), 0);
  EXPECT_EQ(slurp(dir.file("log_x.txt")), "\r\nuno");
  dazad::PUTLOGTXT("log_x.txt", tables::CP("año|ñ"));
  EXPECT_EQ(slurp(dir.file("log_x.txt")), "\r\nuno\r\na\xA4o|\xA4");
}

// Routine names are uppercased, cut or padded to 15 characters, so "actualiza_producto_largo"
// becomes "ACTUALIZA_PRODU". Line numbers are right-aligned in six columns inside the parentheses.
TEST_F(LogTest, ContentionRecordNamesEveryLevelInnermostFirst) {
  tables::Frame main("QUENDALP");
  main.line(120);
  tables::Frame upd("actualiza_producto_largo");
  upd.line(4567);
  tables::Frame lock("RBLOQUEO2");
  lock.line(9);
  std::string r = dazad::contentionRecord("16/12/26", "10:11:12", 7, c.calls);
  EXPECT_EQ(r,
            "16/12/26|10:11:12| 7\r\n"
            "Llamada desde: RBLOQUEO2      (     9)  \r\n"
            "Llamada desde: ACTUALIZA_PRODU(  4567)  \r\n"
            "Llamada desde: QUENDALP       (   120)  \r\n"
            "\r\n");
}

// ALTC and TECLA_N, the two innermost frames, are left out, and AUXILIAR is skipped because no
// line was set for it. The chain therefore starts at CARTEL_1G.
TEST_F(LogTest, ExitChainStartsAboveTheKeyWaitAndSkipsLevelsWithoutLine) {
  tables::Frame main("TOLBANEX");
  main.line(31);
  tables::Frame noLine("AUXILIAR");
  tables::Frame box("CARTEL_1G");
  box.line(77);
  tables::Frame wait("TECLA_N");
  wait.line(5);
  tables::Frame altc("ALTC");
  altc.line(3);
  EXPECT_EQ(dazad::callChainBlock(c.calls, 2, true),
            "Llamada desde: CARTEL_1G      (    77)  \r\n"
            "Llamada desde: TOLBANEX       (    31)  \r\n");
}

TEST(LogLines, ExactBytes) {
  EXPECT_EQ(dazad::appendRetryLine("01/02/03", "04:05:06", 12, "log_pre", 3),
            "01/02/03|04:05:06|12|LOG_PRE| 3");
  EXPECT_EQ(dazad::altcHeader(), "Fecha | Hora | Vddr | PtoVta");
  EXPECT_EQ(dazad::altcExitLine("01/02/03", "04:05:06", 15, 2), "01/02/03|04:05:06|  15| 2");
  EXPECT_EQ(dazad::edenLine("01/02/03", "04:05:06", 2, 47, 15, 1234),
            "01/02/03|04:05:06| 2|Clave:047|  15|1234|");
}

// The name is uppercased and cut or padded to 15 characters, then the terminal is right-aligned in
// two columns, giving 17 in all. Because of the cut, both long names yield the same key.
TEST(IniKey, NameCaseWidthAndTerminal) {
  struct Case {
    const char* name;
    const char* term;
    const char* want;
  } cases[] = {
      {"ajuste_video", "0", "AJUSTE_VIDEO    0"},
      {"AJUSTE_VIDEO", "0", "AJUSTE_VIDEO    0"},
      {"nombre_muy_largo_1", "0", "NOMBRE_MUY_LARG 0"},
      {"nombre_muy_largo_2", "0", "NOMBRE_MUY_LARG 0"},
      {"x", "7", "X               7"},
      {"x", "12", "X              12"},
      {"x", " 3", "X               3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dazad::iniKey(c.name, c.term), c.want);
    EXPECT_EQ(dazad::iniKey(c.name, c.term).size(), 17u);
  }
}

// The left padding is the width minus half the trimmed length, truncated: "abcd" gives 10 - 2 = 8
// and "abc" gives 10 - 1.5 = 8. Text of 30 characters would need negative padding, so it comes
// back as it is.
TEST(Medio, CentresTrimmedText) {
  EXPECT_EQ(dazad::MEDIO("  abcd  ", 10), std::string(8, ' ') + "abcd");
  EXPECT_EQ(dazad::MEDIO("abc", 10), std::string(8, ' ') + "abc");  // 10 - 1.5 truncated
  EXPECT_EQ(dazad::MEDIO(std::string(30, 'x'), 10), std::string(30, 'x'));
  EXPECT_EQ(dazad::MEDIO("", 3), "   ");
}

// The colour switches between second 14 and second 15. Seconds 44 and 59 each give another colour.
TEST(Cartel1, ColourFollowsTheSecondOfTheMinute) {
  EXPECT_STREQ(dazad::cartel1Colour(0), "r+/g*");
  EXPECT_STREQ(dazad::cartel1Colour(14), "r+/g*");
  EXPECT_STREQ(dazad::cartel1Colour(15), "gr+/r*");
  EXPECT_STREQ(dazad::cartel1Colour(44), "w+/b*");
  EXPECT_STREQ(dazad::cartel1Colour(59), "r+/gr*");
}

// CRIPTA undoes itself and keeps the length. Blanks stay blanks, and every other byte changes; for
// example, 'A' becomes 255 - 65 = 190.
TEST(Cripta, TwiceGivesBackTheTextAndBlanksStay) {
  for (const std::string& s :
       std::vector<std::string>{"CLAVE", "AB CD  ", "", "12345", "\x80\xA4z"}) {
    std::string once = dazad::CRIPTA(s);
    ASSERT_EQ(once.size(), s.size());
    EXPECT_EQ(dazad::CRIPTA(once), s);
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(once[i] == ' ', s[i] == ' ');
      if (s[i] != ' ') {
        EXPECT_NE(once[i], s[i]);
      }
    }
  }
  EXPECT_EQ(dazad::CRIPTA("A"), std::string(1, char(255 - 'A')));
}

// The branch list is a run of 2-digit entries: "0123" enables 01 and 23,
// not 12.
TEST(BranchList, MatchesWholeEntriesOnly) {
  struct Case {
    const char* suc;
    const char* branch;
    bool ok;
  } cases[] = {
      {"0312", "12", true}, {"0123", "12", false}, {"0123", "01", true}, {"0123", "23", true},
      {"    ", "12", true}, {"", "12", true},      {"0123", "00", true}, {"05  ", "05", true},
      {"1", "12", false},   {"051", "12", false},
  };
  // A blank or empty list enables any branch, and trailing blanks after an entry are ignored. A
  // trailing single digit, as in "1" or "051", never matches. "00" is accepted even against
  // "0123".
  for (const auto& c : cases)
    EXPECT_EQ(dazad::branchEnabled(c.suc, c.branch), c.ok) << c.suc << " " << c.branch;
}

TEST(StartupProfile, TableOfTheEightUtilities) {
  struct Case {
    const char* program;
    std::optional<bool> exclusive;
    std::optional<bool> dayFirst;
    std::optional<int> epoch;
    int cols;
  } cases[] = {
      {"tolbanex", false, std::nullopt, 1925, 80},
      {"quendalp", false, true, 1933, 80},
      {"vostrel", false, true, 1933, 80},
      {"lurko", std::nullopt, true, 1933, 80},
      {"zembolinex", false, true, 1933, 80},
      {"kelvasto", std::nullopt, true, 1933, 80},
      {"pruntaxel", false, std::nullopt, std::nullopt, 80},
      {"gorvelin", false, true, 1933, 102},
  };
  // Each utility's profile must exist. An empty optional means that profile does not set that
  // value.
  for (const auto& c : cases) {
    const dazad::StartupProfile* p = dazad::startupProfile(c.program);
    ASSERT_NE(p, nullptr) << c.program;
    EXPECT_EQ(p->exclusive, c.exclusive) << c.program;
    EXPECT_EQ(p->dayFirst, c.dayFirst) << c.program;
    EXPECT_EQ(p->epoch, c.epoch) << c.program;
    EXPECT_EQ(p->cols, c.cols) << c.program;
  }
  // The lookup ignores case and returns the same entry, and an unknown program gives null.
  EXPECT_EQ(dazad::startupProfile("QUENDALP"), dazad::startupProfile("quendalp"));
  EXPECT_EQ(dazad::startupProfile("otro"), nullptr);
  EXPECT_FALSE(dazad::startupProfile("quendalp")->clearScreen);
  EXPECT_STREQ(dazad::startupProfile("lurko")->colour, "w+/b");
  EXPECT_FALSE(dazad::startupProfile("kelvasto")->setsDriver);
}

}  // namespace
