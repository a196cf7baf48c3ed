// The key wait on a virtual clock: time-outs, the idle exit of text viewers
// with its countdown, keys swallowed or turned into others, screen modes
// and the font.
#include "toollib/keywait.h"

#include <gtest/gtest.h>

#include "console/error.h"
#include "console/form.h"
#include "console/keys.h"
#include "tables/xbase_text.h"
#include "toollib/startup.h"
#include "toollib_fixture.h"

using tables::Value;
namespace key = console::key;

namespace {

class KeyWait : public ::testing::Test {
 protected:
  double now() { return p.con->timeOfDay(); }
  std::vector<int> buffered() {
    std::vector<int> out;
    while (p.con->pendingKeys() > 0) out.push_back(p.con->nextKey(0));
    return out;
  }
  dztest::Program p;
};

TEST_F(KeyWait, TimeOutsAsWaitSteps) {
  struct Case {
    const char* keys;
    double seconds;
    int want;
    double lasts;
  } cases[] = {
      // (Binary fractions of a second keep the virtual clock exact.)
      {"{Wait 0.25}a", 0.4, 'a', 0.25},  // within the time-out
      {"{Wait 0.75}a", 0.4, 0, 0.75},    // after it: dropped
      {"", 0.4, 0, 1.0},                 // nothing: one whole step
      {"{Wait 2.5}b", 3, 'b', 2.5},
      {"", 3, 0, 4.0},
      {"{Wait 12}c", 0, 'c', 12},  // no time-out
  };
  for (const auto& c : cases) {
    p.keys(c.keys);
    double t0 = now();
    EXPECT_EQ(dazad::TECLA_N(c.seconds), c.want) << c.keys;
    EXPECT_NEAR(now() - t0, c.lasts, 0.05) << c.keys;
    EXPECT_TRUE(p.dev->scriptDone());
    EXPECT_EQ(p.con->pendingKeys(), 0u);
  }
}

TEST_F(KeyWait, ShiftF1AndMouseMovesNeverEndAWait) {
  p.con->setMouseEvents(true);
  p.keys("{Shift+F1}{Key 1001}{Key 1016}{Shift+F1}z");
  EXPECT_EQ(dazad::TECLA_N(), 'z');
}

TEST_F(KeyWait, WheelQueuesThreeArrowsReplacingTheBuffer) {
  p.con->setMouseEvents(true);
  p.con->pushKeys({'q', 'r'}, false);
  p.con->clearKeys();
  p.keys("{Wheel+}");
  p.con->pushKeys({'q'}, false);  // typed ahead: taken first
  EXPECT_EQ(dazad::TECLA_N(), 'q');
  EXPECT_EQ(dazad::TECLA_N(), key::kWheelForward);
  EXPECT_EQ(buffered(), (std::vector<int>{key::kUp, key::kUp, key::kUp}));
  p.con->pushKeys({'x', 'y'}, false);
  p.keys("{Wheel-}");
  // The buffer is read before the script, so drain it first.
  EXPECT_EQ(dazad::TECLA_N(), 'x');
  EXPECT_EQ(dazad::TECLA_N(), 'y');
  EXPECT_EQ(dazad::TECLA_N(), key::kWheelBackward);
  EXPECT_EQ(buffered(), (std::vector<int>{key::kDown, key::kDown, key::kDown}));
}

// Inside a text viewer with SALIR_LIST set, an idle wait counts down and
// then leaves the viewer with Esc, Esc, "N", Enter queued.
TEST_F(KeyWait, IdleViewerExitWithCountdown) {
  static std::vector<std::string> shown;
  static dztest::Program* prog;
  prog = &p;
  shown.clear();
  dazad::hooks().salidaq = [] {
    shown.push_back(prog->row(23).size() > 72 ? prog->row(23).substr(72) : "");
    return 0;
  };
  p.c.memvars.assign("SALIR_LIST", Value::number(30));
  int k;
  double t0 = now();
  {
    tables::Frame viewer("READTEXT");
    k = dazad::TECLA_N();
  }
  dazad::hooks().salidaq = nullptr;
  EXPECT_EQ(k, key::kEsc);
  EXPECT_NEAR(now() - t0, 31, 0.05);
  EXPECT_EQ(buffered(), (std::vector<int>{key::kEsc, key::kEsc, 'N', key::kEnter}));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], "(00029)");
  EXPECT_EQ(shown[1], "(00028)");
  EXPECT_EQ(shown.back(), "(00000)");
  EXPECT_EQ(p.c.areas().firstFree(), 1);
}

TEST_F(KeyWait, IdleExitWithoutCountdownAndOnlyInViewers) {
  p.c.memvars.assign("SALIR_LIST", Value::number(-30));
  {
    tables::Frame viewer("MI_READTEXT_2");
    EXPECT_EQ(dazad::TECLA_N(), key::kEsc);
  }
  EXPECT_EQ(p.row(23), "");
  EXPECT_EQ(buffered().size(), 4u);
  // Outside a viewer nothing ends the wait but a key.
  p.keys("{Wait 100}k");
  EXPECT_EQ(dazad::TECLA_N(), 'k');
  // A key typed in the viewer starts nothing.
  p.c.memvars.assign("SALIR_LIST", Value::number(30));
  tables::Frame viewer("READTEXT");
  p.keys("{Wait 10}m");
  EXPECT_EQ(dazad::TECLA_N(), 'm');
}

// A wait without a time-out on a key script that has run out ends with the
// console's run-time error instead of waiting for ever: the key wait itself
// and a form reading its keys through it.
TEST_F(KeyWait, NoTimeOutOnAnExhaustedScriptEndsInsteadOfWaitingForEver) {
  static int steps;
  steps = 0;
  dazad::hooks().salidaq = [] {
    if (++steps > 100) throw std::runtime_error("still waiting after the script ran out");
    return 0;
  };
  p.keys("a{Wait 3}");
  EXPECT_EQ(dazad::TECLA_N(), 'a');
  double t0 = now();
  EXPECT_THROW(dazad::TECLA_N(), console::ConsoleError);
  EXPECT_NEAR(now() - t0, 3, 0.05);  // the script's last wait is waited out first
  console::MapVars vars;
  vars["X"] = Value::text("  ");
  console::Form form(*p.con, vars);
  form.get(0, 0, "X");
  EXPECT_THROW(form.read(), console::ConsoleError);
  EXPECT_LT(steps, 100);
  dazad::hooks().salidaq = nullptr;
}

TEST_F(KeyWait, PauseLetsTypedKeysWait) {
  p.con->pushKeys({'a'}, false);
  double t0 = now();
  dazad::PAUSA(2.5);
  EXPECT_NEAR(now() - t0, 2.5, 0.06);
  EXPECT_EQ(p.con->pendingKeys(), 1u);
}

TEST_F(KeyWait, KeyActions) {
  p.con->pushKeys({'a', 'b'}, false);
  EXPECT_TRUE(dazad::PUT_ENTER());
  EXPECT_EQ(buffered(), std::vector<int>{key::kEnter});
  p.con->pushKeys({'a'}, false);
  EXPECT_EQ(dazad::PUT_ARROBA(), 0);
  EXPECT_EQ(buffered(), std::vector<int>{'@'});
  p.con->pushKeys({'a'}, false);
  EXPECT_TRUE(dazad::PUT_ESCAPE());
  EXPECT_EQ(buffered(), std::vector<int>{key::kEsc});
  p.con->pushKeys({'a'}, false);
  EXPECT_TRUE(dazad::PUT_NADA());
  EXPECT_TRUE(buffered().empty());
}

TEST_F(KeyWait, ScreenModes) {
  p.c.memvars.assign("_LETRA_W", Value::number(10));
  p.c.memvars.assign("_LETRA_S", Value::number(20));
  ::setenv("AJUSTE_VIDEO", "N", 1);  // no growth: the sizes of the table
  struct Case {
    const char* mode;
    int rows, cols, fw, fh;
  } cases[] = {
      {"100x40", 40, 100, 8, 12}, {"132x50", 50, 132, 6, 10}, {"80x30", 30, 80, 9, 16},
      {"80x50", 50, 80, 10, 10},  {"80x25", 25, 80, 10, 20},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(dazad::MODO_PANT(c.mode));
    EXPECT_EQ(p.con->rows(), c.rows) << c.mode;
    EXPECT_EQ(p.con->cols(), c.cols) << c.mode;
    EXPECT_EQ(p.con->fontWidth(), c.fw) << c.mode;
    EXPECT_EQ(p.con->fontHeight(), c.fh) << c.mode;
  }
  EXPECT_TRUE(dazad::MODO_PANT("90x30"));
  EXPECT_EQ(p.con->rows(), 25);
  ::unsetenv("AJUSTE_VIDEO");
}

TEST_F(KeyWait, FontGrowsToTheLargestAcceptedAndShrinks) {
  p.con->setFont(8, 16);
  EXPECT_EQ(dazad::MAX_FUENTE(), 0);  // no ini.dbf: "S"
  EXPECT_EQ(p.con->fontHeight(), console::Console::kMaxFontH);
  p.con->setFont(4, 8);
  EXPECT_TRUE(dazad::CHG_SIZE(-1));  // refused all the way down: stops
  EXPECT_EQ(p.con->fontHeight(), 8);
  p.con->setFont(8, 16);
  p.keys("{Ctrl+KP-}");
  EXPECT_EQ(dazad::TECLA_N(), key::kCtrlKpMinus);
  EXPECT_EQ(p.con->fontHeight(), 15);
  p.keys("{Ctrl+KP+}");
  EXPECT_EQ(dazad::TECLA_N(), key::kCtrlKpPlus);
  EXPECT_EQ(p.con->fontHeight(), 16);
}

TEST_F(KeyWait, ActiveRoutines) {
  tables::Frame a("QUENDALP");
  tables::Frame b("ACTUALIZA");
  EXPECT_TRUE(dazad::ES_PROC_ACTIVO("actual"));
  EXPECT_TRUE(dazad::ES_PROC_ACTIVO("QUEND"));
  EXPECT_FALSE(dazad::ES_PROC_ACTIVO("READTEXT"));
  EXPECT_FALSE(dazad::ES_PROC_ACTIVO("x", true));
  EXPECT_EQ(p.row(1).substr(55), "ACTUALIZA");
  EXPECT_EQ(p.row(2).substr(55), "QUENDALP");
}

}  // namespace

namespace {

// The start-up profile sets the program's switches and screen, and the
// context values the library reads, keeping any the program already set.
TEST(StartupApply, SettingsScreenAndContextValues) {
  dztest::Program p;
  p.c.memvars.assign("VDDR", Value::number(-2));
  struct Case {
    const char* program;
    bool exclusive, confirm;
    tables::DateStyle::Order order;
    int pivot, cols;
  } cases[] = {
      {"gorvelin", false, true, tables::DateStyle::DMY, 1933, 102},
      {"tolbanex", false, false, tables::DateStyle::MDY, 1925, 80},
      {"lurko", true, true, tables::DateStyle::DMY, 1933, 80},
      {"pruntaxel", false, true, tables::DateStyle::MDY, 1900, 80},
  };
  for (const auto& c : cases) {
    dazad::applyStartupProfile(c.program);
    EXPECT_EQ(p.c.settings.exclusive, c.exclusive) << c.program;
    EXPECT_EQ(p.c.settings.confirm, c.confirm) << c.program;
    EXPECT_EQ(p.c.settings.dateStyle.order, c.order) << c.program;
    EXPECT_EQ(p.c.settings.dateStyle.pivot, c.pivot) << c.program;
    EXPECT_EQ(p.con->cols(), c.cols) << c.program;
    EXPECT_EQ(p.con->rows(), 25) << c.program;
  }
  EXPECT_EQ(p.c.memvars.find("VDDR")->num(), -2);
  EXPECT_EQ(p.c.memvars.find("NORMAL")->str(), "W+/B");
  EXPECT_EQ(p.c.memvars.find("ARCH_FECHA")->str(), "FEC_SYS");
  EXPECT_FALSE(p.c.memvars.find("_ALTC")->log());
  EXPECT_THROW(dazad::applyStartupProfile("otro"), tables::RuntimeError);
}

}  // namespace
