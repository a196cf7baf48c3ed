// The spreadsheet hand-off A_XLS inside a program of the test's own, with a
// stand-in converter on PATH that records what it received: the argument
// vector (table, view flag, nine pass-through parameters) whatever the
// texts hold, the working directory, the question asked only when MOSTRAR
// is "S", what the operator is told when the converter fails or cannot be
// started, the screen given back, and the placeholder doing nothing until
// the hand-off is installed. Then the real converter on a table whose name
// a command interpreter would have run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "console/console.h"
#include "console/headless_backend.h"
#include "tables/context.h"
#include "tables/xbase_text.h"
#include "tests/apps/vostrel_fixture.h"
#include "toollib/a_xls.h"
#include "toollib/screen.h"
#include "toollib/startup.h"

namespace {

namespace fs = std::filesystem;
using tables::CP;

// Restores an environment variable on destruction.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvVar() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

struct Session {
  testenv::TempDir data, tools;
  tables::Context c;
  tables::Context::Activate act{c};
  console::HeadlessBackend* dev = nullptr;
  std::unique_ptr<console::Console> con;
  std::unique_ptr<console::Console::Activate> conAct;
  std::unique_ptr<EnvVar> path, log;

  // `converter`: the body of a stand-in planivex (a shell script) put first
  // on PATH; empty puts none there.
  explicit Session(const std::string& keys, const std::string& converter = kRecorder) {
    c.dataDir = data.path().string();
    c.settings.confirm = true;  // as in vostrel: a full field is left with Enter
    auto backend = std::make_unique<console::HeadlessBackend>(true);
    dev = backend.get();
    con = std::make_unique<console::Console>(std::move(backend));
    conAct = std::make_unique<console::Console::Activate>(*con);
    dazad::createContextValues();
    dazad::installSpreadsheetHandOff();
    dev->addKeys(keys);
    if (!converter.empty()) {
      std::string p = tools.file("planivex");
      std::ofstream(p) << "#!/bin/sh\n" << converter;
      fs::permissions(p, fs::perms::owner_all);
    }
    path = std::make_unique<EnvVar>("PATH", tools.path().string() + ":/usr/bin:/bin");
    log = std::make_unique<EnvVar>("ARGS_LOG", tools.file("args.txt"));
  }
  ~Session() { c.areas().closeAll(); }

  std::vector<std::string> received() const {
    std::vector<std::string> out;
    std::ifstream in(tools.file("args.txt"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::string screen() const { return tables::cp850ToUtf8(con->dump()); }

  static constexpr const char* kRecorder =
      "pwd > \"$ARGS_LOG\"\nprintf '%s\\n' \"$@\" >> \"$ARGS_LOG\"\n";
};

std::vector<std::string> expected(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), dir);
  return args;
}

const std::vector<std::string> kDots(9, ".");

std::vector<std::string> withDots(std::vector<std::string> head) {
  head.insert(head.end(), kDots.begin(), kDots.end());
  return head;
}

TEST(VostrelAxls, ViewFlagFollowsTheAnswer) {
  for (const char* answer : {"N", "S", "0", "1"}) {
    SCOPED_TRACE(answer);
    Session s(std::string(answer) + "{Enter}");
    dazad::scr::writeAt(5, 3, "PANTALLA DEL PROGRAMA");
    std::string before = s.screen();
    dazad::A_XLS("list_rex", "S");
    bool yes = std::string(answer) == "S" || std::string(answer) == "1";
    EXPECT_EQ(s.received(), expected(fs::canonical(s.data.path()).string(),
                                     withDots({"list_rex", yes ? "S" : "N"})));
    EXPECT_EQ(s.con->nextKey(0), 0);  // the question took the answer
    EXPECT_EQ(s.screen(), before);
  }
}

TEST(VostrelAxls, TableAloneAsksNothing) {
  Session s("S{Enter}");
  dazad::A_XLS("list_rex");
  EXPECT_EQ(s.received(),
            expected(fs::canonical(s.data.path()).string(), withDots({"list_rex", "N"})));
  EXPECT_EQ(s.con->nextKey(0), 'S');  // nobody read the keys
}

// Quotes, semicolons, command substitutions, pipes and accents reach the
// converter as they were given, one argument each; nothing runs.
TEST(VostrelAxls, HostileTextsReachTheConverterLiterally) {
  Session s("");
  std::vector<std::string> params = {"a'b\"c;touch pwned1;$(touch pwned2)",
                                     "N",
                                     "`touch pwned3`",
                                     "x || touch pwned4",
                                     "; rm -rf ~ ;",
                                     "$HOME",
                                     "*",
                                     CP("AÑO > y < z & w"),
                                     "\"S\"",
                                     " con blancos ",
                                     "-h"};
  dazad::A_XLS(params);
  std::vector<std::string> want = {"a'b\"c;touch pwned1;$(touch pwned2)",
                                   "N",
                                   "`touch pwned3`",
                                   "x || touch pwned4",
                                   "; rm -rf ~ ;",
                                   "$HOME",
                                   "*",
                                   "AÑO > y < z & w",
                                   "\"S\"",
                                   " con blancos ",
                                   "-h"};
  EXPECT_EQ(s.received(), expected(fs::canonical(s.data.path()).string(), want));
  for (const char* f : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
    EXPECT_FALSE(fs::exists(s.data.file(f))) << f;
    EXPECT_FALSE(fs::exists(s.tools.file(f))) << f;
    EXPECT_FALSE(fs::exists(f)) << f;
  }
}

TEST(VostrelAxls, FailureIsToldAndTheScreenGivenBack) {
  Session s("{Dump}{Enter}", "echo 'planivex: No existe la tabla list_rex.dbf' >&2\nexit 2\n");
  dazad::scr::writeAt(5, 3, "PANTALLA DEL PROGRAMA");
  std::string before = s.screen();
  dazad::A_XLS("list_rex");
  ASSERT_EQ(s.dev->dumps().size(), 1u);
  const std::string& shown = s.dev->dumps()[0];
  EXPECT_NE(shown.find("La planilla de list_rex no se generó (planivex exit status 2)"),
            std::string::npos)
      << shown;
  EXPECT_EQ(s.screen(), before);
}

// A line longer than the box is shown in pieces, a path whole.
TEST(VostrelAxls, LongNoteShownInPieces) {
  const std::string path = "/datos/sucursal/" + std::string(40, 'x') + "/list_rex.xlsx";
  Session s("{Dump}{Enter}{Dump}{Enter}", "echo 'La planilla está en " + path + "'\n");
  dazad::A_XLS("list_rex");
  ASSERT_EQ(s.dev->dumps().size(), 2u);
  EXPECT_NE(s.dev->dumps()[0].find("La planilla está en"), std::string::npos) << s.dev->dumps()[0];
  EXPECT_NE(s.dev->dumps()[1].find(path), std::string::npos) << s.dev->dumps()[1];
}

TEST(VostrelAxls, ConverterMissingIsTold) {
  Session s("{Dump}{Enter}", "");
  dazad::A_XLS("list_rex");
  ASSERT_EQ(s.dev->dumps().size(), 1u);
  EXPECT_NE(s.dev->dumps()[0].find("No se pudo iniciar planivex: not found: planivex"),
            std::string::npos)
      << s.dev->dumps()[0];
}

// Programs other than vostrel keep the library's placeholder: nothing runs
// and nothing is asked.
TEST(VostrelAxls, PlaceholderUntilInstalled) {
  Session s("S{Enter}");
  dazad::installSpreadsheetHandOff(false);
  dazad::A_XLS("list_rex", "S");
  dazad::installSpreadsheetHandOff(true);
  EXPECT_TRUE(s.received().empty());
  EXPECT_EQ(s.con->nextKey(0), 'S');
}

// The real converter, found beside the programs, on a table whose name a
// command interpreter would have run: the spreadsheet carries the name.
TEST(VostrelAxls, RealConverterOnAHostileTableName) {
  Session s("{Dump}{Enter}", "");
  s.path.reset();  // back to the process's PATH before setting another
  s.path =
      std::make_unique<EnvVar>("PATH", (testenv::binaryDir() / "bin").string() + ":/usr/bin:/bin");
  const std::string name = "a'b\"c;touch pwned;$(touch pwned2)";
  tables::WorkArea::createTable(s.c, name + ".dbf",
                                {{"CODIGO", 'N', 7, 0}, {"NOMBRE", 'C', 10, 0}});
  auto& wa = s.c.areas().current();
  ASSERT_TRUE(wa.use(name, {}, tables::OpenMode::Exclusive));
  wa.append();
  wa.put("CODIGO", tables::Value::number(7));
  wa.close();
  dazad::A_XLS(name);
  EXPECT_TRUE(fs::exists(s.data.file(name + ".xlsx")))
      << (s.dev->dumps().empty() ? std::string() : s.dev->dumps()[0]);
  EXPECT_FALSE(fs::exists(s.data.file("pwned")));
  EXPECT_FALSE(fs::exists(s.data.file("pwned2")));
}

}  // namespace
