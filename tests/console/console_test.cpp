#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "console/error.h"
#include "console/headless_backend.h"
#include "tables/locks.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

namespace console {
namespace {

struct Fixture {
  HeadlessBackend* hb;
  std::unique_ptr<Console> c;
  explicit Fixture(const std::string& keys, int rows = 25, int cols = 80) {
    auto b = std::make_unique<HeadlessBackend>(true);
    hb = b.get();
    hb->addKeys(keys);
    c = std::make_unique<Console>(std::move(b), rows, cols);
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Keys, BufferComesFirstReplaceAndClear) {
  Fixture f("ab");
  Console& c = *f.c;
  c.pushKeys({key::kUp, key::kUp}, false);
  c.pushKeys({key::kDown}, false);
  EXPECT_EQ(c.nextKey(0), key::kUp);
  c.pushKeys({key::kEnter}, true);  // replaces what was waiting
  EXPECT_EQ(c.nextKey(0), key::kEnter);
  EXPECT_EQ(c.nextKey(0), 'a');  // then the typed keys
  EXPECT_EQ(c.lastKey(), 'a');
  c.pushText("xy", false);
  c.clearKeys();
  EXPECT_EQ(c.pendingKeys(), 0u);
  EXPECT_EQ(c.nextKey(0), 'b');
  EXPECT_EQ(c.nextKey(0), 0);
  EXPECT_EQ(c.lastKey(), 'b');  // a read that got nothing leaves the last key
}

TEST(Keys, TimedWaitsOnTheClock) {
  // A key 0.2 s into a 0.4 s wait is returned; one 0.6 s in is not.
  Fixture f("{Wait 0.2}x{Wait 0.6}y");
  Console& c = *f.c;
  double t0 = c.monotonic();
  EXPECT_EQ(c.nextKey(0.4), 'x');
  EXPECT_NEAR(c.monotonic() - t0, 0.2, 1e-9);
  EXPECT_EQ(c.nextKey(0.4), 0);
  EXPECT_NEAR(c.monotonic() - t0, 0.6, 1e-9);
  EXPECT_EQ(c.nextKey(0), 0);  // not yet typed
  EXPECT_EQ(c.nextKey(Console::kForever), 'y');
  EXPECT_NEAR(c.monotonic() - t0, 0.8, 1e-9);
  // With no more keys a timed wait times out and an endless one fails
  // instead of hanging.
  EXPECT_EQ(c.nextKey(1.0), 0);
  EXPECT_THROW(c.nextKey(Console::kForever), ConsoleError);
}

TEST(Keys, TenthOfASecondWaitsAddUpOnTheVirtualClock) {
  // Ten 0.1 s waits sum to just under a second in binary; the remainder of a
  // 1 s wait must still move the clock, not leave the wait spinning.
  Fixture f(
      "{Wait 0.1}{Wait 0.1}{Wait 0.1}{Wait 0.1}{Wait 0.1}{Wait 0.1}{Wait 0.1}{Wait 0.1}"
      "{Wait 0.1}{Wait 0.1}{Wait 5}z");
  Console& c = *f.c;
  double t0 = c.monotonic();
  EXPECT_EQ(c.nextKey(1.0), 0);
  EXPECT_NEAR(c.monotonic() - t0, 1.0, 1e-5);
  HeadlessBackend b(true);
  b.sleep(1e6);
  double before = b.monotonic();
  b.sleep(1e-20);
  EXPECT_GT(b.monotonic(), before);
}

TEST(Keys, FailureHandlerTurnsFailuresIntoTheProgramsError) {
  Fixture f("");
  struct ProgramError {
    std::string what;
  };
  f.c->setFailureHandler(
      [](const std::string& op, const std::string& target, const std::string& d) {
        throw ProgramError{op + "|" + target + "|" + d};
      });
  try {
    f.c->nextKey(Console::kForever);
    FAIL();
  } catch (const ProgramError& e) {
    EXPECT_EQ(e.what, "wait for a key|key script|the key script has no more keys");
  }
}

TEST(Keys, MouseEventsOnlyWhenAsked) {
  Fixture f("{Mouse}{Wheel+}a{Wheel-}{LeftDown}");
  Console& c = *f.c;
  EXPECT_EQ(c.nextKey(0), 'a');  // keyboard only: mouse events dropped
  c.setMouseEvents(true);
  EXPECT_EQ(c.nextKey(0), key::kWheelBackward);
  EXPECT_EQ(c.nextKey(0), key::kLeftDown);
}

TEST(Keys, BindingsRunDuringWaitsNotOnRawReads) {
  Fixture f("%a%b");
  Console& c = *f.c;
  int calls = 0;
  c.bindKey('%', [&] {
    ++calls;
    c.pushKeys({key::kEnter}, true);  // PUT_ENTER
    EXPECT_FALSE(c.isBound('%'));     // not re-entered while it runs
  });
  EXPECT_EQ(c.waitKey(Console::kForever), key::kEnter);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(c.isBound('%'));
  EXPECT_EQ(c.waitKey(Console::kForever), 'a');
  EXPECT_EQ(c.nextKey(0), '%');  // a plain read returns the key itself
  c.unbindKey('%');
  EXPECT_EQ(c.waitKey(0), 'b');
}

TEST(Printer, RedirectedPrintIsCp850WithCrLf) {
  testenv::TempDir d;
  std::string path = d.file("list_re.txt");
  Fixture f("");
  Console& c = *f.c;
  ASSERT_TRUE(c.setPrinterFile(path, false));
  c.setPrinting(true);
  c.lineOut(tables::CP("Número"));
  c.textOut("!");
  c.setDevicePrinter(true);
  c.say(3, 4, "abc");
  c.say(3, 10, "d");
  c.say(5, 0, "e");
  c.setDevicePrinter(false);
  c.say(0, 0, "screen");
  c.closePrinter();
  EXPECT_EQ(slurp(path), "\r\nN\xA3mero!\r\n\r\n    abc   d\r\n\r\ne");
  // Line output went to the screen as well; positioned printing did not.
  EXPECT_EQ(c.screen().rowText(1).substr(0, 7), tables::CP("Número!"));
  EXPECT_EQ(c.screen().rowText(3).substr(0, 8), std::string(8, ' '));

  // Appending keeps the earlier text; rewriting replaces it.
  ASSERT_TRUE(c.setPrinterFile(path, true));
  c.lineOut("more");
  c.closePrinter();
  EXPECT_EQ(slurp(path), "\r\nN\xA3mero!\r\n\r\n    abc   d\r\n\r\ne\r\nmore");
  ASSERT_TRUE(c.setPrinterFile(path, false));
  c.setConsoleOutput(false);
  c.lineOut("only");
  c.closePrinter();
  EXPECT_EQ(slurp(path), "\r\nonly");
  EXPECT_EQ(c.screen().rowText(2).substr(0, 4), "    ");

  std::string err;
  EXPECT_FALSE(c.setPrinterFile(d.file("no/such/dir/x.txt"), false, &err));
  EXPECT_FALSE(err.empty());
}

TEST(Printer, WriteFailureIsReportedNotLost) {
  Fixture f("");
  Console& c = *f.c;
  ASSERT_TRUE(c.setPrinterFile("/dev/full", false));
  c.setPrinting(true);
  EXPECT_THROW(
      {
        for (int i = 0; i < 10000; ++i) c.lineOut(std::string(100, 'x'));
        c.closePrinter();
      },
      ConsoleError);
}

TEST(Headless, DumpsAtTheEndAndOnDemand) {
  testenv::TempDir d;
  std::string path = d.file("screen.txt");
  {
    auto b = std::make_unique<HeadlessBackend>(true);
    b->addKeys("{Dump}x");
    b->setDump(path, false);
    Console c(std::move(b), 3, 10);
    c.say(0, 0, tables::CP("Año"));
    EXPECT_EQ(c.nextKey(Console::kForever), 'x');
    c.say(1, 0, "Listo!");
  }
  EXPECT_EQ(slurp(path), "Año\n\n\n\f\nAño\nListo!\n\n");
}

TEST(Headless, ChosenBySettingWithKeysFromTheScript) {
  ConsoleOptions o;
  o.mode = "headless";
  o.keys = "a{F1}";
  o.virtualClock = true;
  o.cols = 102;
  auto c = Console::open(o);
  EXPECT_TRUE(c->backend().headless());
  EXPECT_EQ(c->cols(), 102);
  EXPECT_EQ(c->nextKey(Console::kForever), 'a');
  EXPECT_EQ(c->nextKey(Console::kForever), key::kF1);
  o.keys = "{Nope}";
  EXPECT_THROW(Console::open(o), ConsoleError);
}

// The table layer's waits for short locks pause on the console's clock: on
// a virtual clock, a refused append's two seconds of attempts take no real
// time, and the console's time moves by what the wait paced.
TEST(Headless, LockWaitsPaceOnTheConsolesClock) {
  testenv::TempDir d;
  std::string file = d.file("t.dbf");
  std::ofstream(file) << "x";
  int holder = ::open(file.c_str(), O_RDWR);
  int waiter = ::open(file.c_str(), O_RDWR);
  ASSERT_TRUE(holder >= 0 && waiter >= 0);
  ASSERT_TRUE(tables::locks::tryLock(holder, file, tables::locks::kHeaderByte, 1));
  ConsoleOptions o;
  o.mode = "headless";
  o.virtualClock = true;
  auto c = Console::open(o);
  Console::Activate act(*c);
  const double before = c->monotonic();
  const auto realStart = std::chrono::steady_clock::now();
  EXPECT_FALSE(tables::locks::tryLockPaced(waiter, file, tables::locks::kHeaderByte, 1, 200, 0.01));
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
  EXPECT_NEAR(c->monotonic() - before, 1.99, 0.05);
  EXPECT_LT(real, 1.0);
  tables::locks::unlock(holder, tables::locks::kHeaderByte, 1);
  EXPECT_TRUE(tables::locks::tryLockPaced(waiter, file, tables::locks::kHeaderByte, 1, 200, 0.01));
  ::close(holder);
  ::close(waiter);
}

// A real program run headless from a script: its form, its keys and its
// last screen in the dump, the colours when asked.
TEST(Headless, ScriptedProgramDumpsItsLastScreen) {
  testenv::TempDir d;
  std::string demo = (testenv::binaryDir() / "tests" / "console_form_demo").string();
  std::string env =
      "BRANCHDB_CONSOLE=headless BRANCHDB_CLOCK=virtual BRANCHDB_SCREEN_DUMP=" + d.file("s.txt");
  std::string keys = " BRANCHDB_KEYS='s{Enter}150324{Enter}{F1}{Alt+C}{Dump}{Esc}' ";
  ASSERT_EQ(testenv::runCommand(env + keys + demo + " </dev/null"), 0);
  std::string dump = slurp(d.file("s.txt"));
  size_t page = dump.find("\f\n");
  ASSERT_NE(page, std::string::npos) << dump;
  std::string during = dump.substr(0, page), last = dump.substr(page + 2);
  EXPECT_NE(during.find("║ Tránsito Pesado En La Red"), std::string::npos) << during;
  EXPECT_NE(during.find("│ Rubro S"), std::string::npos) << during;
  EXPECT_NE(during.find("│ Desde 15/03/24"), std::string::npos) << during;
  EXPECT_NE(during.find("Tecla: 28 F1;\nTecla: 302 Alt+C;"), std::string::npos) << during;
  EXPECT_EQ(last.substr(0, last.find('\n')), "Listo!");
  EXPECT_NE(last.find("Recorridos:   Año"), std::string::npos);

  // With colours; and a script that runs out ends the program with an error.
  env += " BRANCHDB_SCREEN_DUMP_COLOURS=1";
  std::string out;
  int rc =
      testenv::runCommand(env + " BRANCHDB_KEYS='s{Enter}' " + demo + " </dev/null 2>&1", &out);
  EXPECT_NE(rc, 0);
  dump = slurp(d.file("s.txt"));
  EXPECT_NE(dump.find("\x1b[0;93;41mTránsito"), std::string::npos) << dump;
  EXPECT_NE(out.find("key script"), std::string::npos) << out;
}

}  // namespace
}  // namespace console
