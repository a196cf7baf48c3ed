// Message boxes and the question box, driven by scripted keys on the
// headless console: what each box shows, what it returns, and that the
// caller's screen comes back.
#include "toollib/dialogs.h"

#include <gtest/gtest.h>

#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib_fixture.h"

using tables::Value;

namespace {

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    p.c.settings.confirm = true;  // as the utilities that ask questions run
    for (int r = 0; r < 25; ++r) p.con->say(r, 0, std::string(80, char('a' + r % 26)));
    before = p.screen();
  }
  dztest::Program p;
  std::string before;
};

TEST_F(Dialogs, YesNoQuestionAcceptsOnlyItsFourAnswers) {
  struct Case {
    const char* keys;
    bool want;
  } cases[] = {
      {"{Esc}{Enter}s{Enter}", true},  // Esc is off, a blank is refused
      {"S{Enter}", true},
      {"1{Enter}", true},
      {"x{Enter}{Backspace}n{Enter}", false},
      {"0{Enter}", false},
  };
  for (const auto& c : cases) {
    p.keys(c.keys);
    Value v = dazad::CARTEL_1G("Esta Seguro?");
    ASSERT_TRUE(v.isLogical()) << c.keys;
    EXPECT_EQ(v.log(), c.want) << c.keys;
    EXPECT_TRUE(p.dev->scriptDone()) << c.keys;
    EXPECT_EQ(p.screen(), before) << c.keys;
  }
  // Without confirmation a full answer field is left at once.
  p.c.settings.confirm = false;
  p.keys("s");
  EXPECT_TRUE(dazad::CARTEL_1G("Esta Seguro?").log());
  EXPECT_TRUE(p.dev->scriptDone());
}

TEST_F(Dialogs, QuestionBoxPlacementAndRemark) {
  dazad::Cartel1G o;
  o.where = "5";
  o.remark = "Ojo con esto";
  p.keys("{Dump}s{Enter}");
  EXPECT_TRUE(dazad::CARTEL_1G("Borra todo?", o).log());
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  std::vector<std::string> rows;
  std::string d = p.dev->dumps()[0];
  for (size_t a = 0, b; a < d.size(); a = b + 1) {
    b = d.find('\n', a);
    if (b == std::string::npos) b = d.size();
    rows.push_back(d.substr(a, b - a));
  }
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[0], std::string(80, 'a'));                    // above the remark strip
  EXPECT_NE(rows[2].find("Ojo con esto"), std::string::npos);
  EXPECT_EQ(rows[4].rfind("┌──", 0), 0u);                      // R-1 frame
  EXPECT_NE(rows[5].find("Borra todo?"), std::string::npos);
  EXPECT_EQ(rows[6].rfind("└──", 0), 0u);
  EXPECT_EQ(rows[7], std::string(80, 'h'));
  EXPECT_EQ(p.screen(), before);
}

TEST_F(Dialogs, EntryModeReturnsTheAnswerOnlyWhenValid) {
  p.c.memvars.makePublic("LIMITE", Value::number(100));
  dazad::Cartel1G o;
  o.answer = Value::number(0);
  o.picture = "@Z 9999";
  o.valid = "es_ok > limite";
  p.keys("{Esc}");
  Value v = dazad::CARTEL_1G("Numero:", o);
  ASSERT_TRUE(v.isNumber());
  EXPECT_EQ(v.num(), 0);

  p.keys("50{Enter}{Esc}");  // refused, then given up: the starting answer
  EXPECT_EQ(dazad::CARTEL_1G("Numero:", o).num(), 0);

  p.keys("150{Enter}");
  EXPECT_EQ(dazad::CARTEL_1G("Numero:", o).num(), 150);

  o.noEscape = true;
  p.keys("{Esc}{Dump}777{Enter}");
  EXPECT_GE(dazad::CARTEL_1G("Numero:", o).num(), 777);
  EXPECT_EQ(p.dev->dumps().size(), 1u);  // still asking after Esc
  EXPECT_EQ(p.screen(), before);
  EXPECT_EQ(p.c.memvars.find("ES_OK"), nullptr);  // gone with the box
}

TEST_F(Dialogs, TimedMessageWaitsAtLeastASecond) {
  auto at = [&] { return p.con->timeOfDay(); };
  // Seconds 0: no pause, until a key.
  p.keys("{Wait 30}x");
  double t0 = at();
  dazad::CARTEL_1("Aviso", false, "2", false, 0);
  EXPECT_NEAR(at() - t0, 30, 0.1);
  EXPECT_EQ(p.screen(), before);
  // The default: one second of pause (keys stay typed), then a key or 5 s.
  p.keys("y");
  t0 = at();
  dazad::CARTEL_1("Aviso");
  EXPECT_NEAR(at() - t0, 1, 0.1);
  // No key: the pause and then the wait runs out.
  t0 = at();
  dazad::CARTEL_1("Aviso");
  EXPECT_NEAR(at() - t0, 7, 0.1);
  // Seconds below one: no pause, one wait step.
  t0 = at();
  dazad::CARTEL_1("Aviso", false, "3", true, 0.5);
  EXPECT_NEAR(at() - t0, 1, 0.1);
  EXPECT_EQ(p.screen(), before);
}

TEST_F(Dialogs, TimedMessageLeftUpUntilRemoved) {
  tables::Frame caller("LLAMADOR");
  p.c.memvars.makePrivate("TEL_1_X", Value::text(""));
  p.c.memvars.makePrivate("TEL_1_FILA", Value::number(0));
  std::string longText(100, 'z');
  dazad::CARTEL_1(longText, true, "3");
  EXPECT_EQ(p.row(21).rfind("┌──", 0), 0u);
  EXPECT_NE(p.row(22).find(std::string(78, 'z')), std::string::npos);
  EXPECT_EQ(p.row(22).find(std::string(79, 'z')), std::string::npos);
  dazad::CARTEL_12();
  EXPECT_EQ(p.screen(), before);
}

TEST_F(Dialogs, AlarmBoxClosesOnlyWithItsKey) {
  p.keys("a{F2}{Dump}{Esc}");
  dazad::CARTEL_3("uno", "dos", "tres", "", 27);
  EXPECT_TRUE(p.dev->scriptDone());
  ASSERT_EQ(p.dev->dumps().size(), 1u);
  EXPECT_NE(p.dev->dumps()[0].find("dos"), std::string::npos);
  EXPECT_EQ(p.screen(), before);
  p.keys("{F2}q");  // any ordinary key, not a function key
  dazad::CARTEL_3("uno", "dos", "tres");
  EXPECT_TRUE(p.dev->scriptDone());
  EXPECT_EQ(p.screen(), before);
}

TEST_F(Dialogs, ShortMessageLastsASecond) {
  double t0 = p.con->timeOfDay();
  dazad::CARTEL_0("Listo");
  EXPECT_GE(p.con->timeOfDay() - t0, 1);
  EXPECT_LE(p.con->timeOfDay() - t0, 2);
  EXPECT_EQ(p.screen(), before);
}

TEST_F(Dialogs, Medio1CutsAndCentres) {
  dazad::MEDIO_1(std::string(100, 'q'), 40, 3, "w+/r");
  EXPECT_EQ(p.row(3), std::string(1, 'd') + std::string(78, 'q') + "d");
  dazad::MEDIO_1("  centro  ", 40, 4);
  EXPECT_EQ(p.row(4).substr(37, 6), "centro");
}

}  // namespace
