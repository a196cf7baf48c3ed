// Counters, holidays and weekdays through poshost: two tills drawing from
// the same counter at once never get the same number; a counter is found by
// its whole name; a missing counter or an empty numeros2 gives 0 and
// changes nothing (no wait for a lock that can never be taken).
#include <set>
#include <sstream>

#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

void counters(const std::string& dir, const std::vector<std::pair<std::string, double>>& rows) {
  std::vector<Row> r;
  for (const auto& [name, n] : rows)
    r.push_back({{"TICO", Value::text(name)}, {"NUCOM", Value::number(n)}});
  writeTable(dir, "numeros", {{"TICO", 'C', 4, 0}, {"NUCOM", 'N', 10, 0}}, r);
}

double nucom(const std::string& dir, const std::string& table, const std::string& name) {
  for (const Row& r : readTable(dir, table))
    if (name.empty() || trimmed(r.at("TICO")) == name) return r.at("NUCOM").num();
  return -1;
}

std::vector<long> numbers(const std::string& out) {
  std::vector<long> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) v.push_back(std::stol(line));
  return v;
}

// Starts bin/poshost in `dir` without waiting (headless, virtual clock),
// standard output into `outFile`.
pid_t startPoshost(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& outFile) {
  std::vector<std::string> argv = {bin("poshost")};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("BRANCHDB_CONSOLE", "headless", 1);
    setenv("BRANCHDB_CLOCK", "virtual", 1);
    setenv("BRANCHDB_KEYS", "", 1);
    unsetenv("BRANCHDB_SCREEN_DUMP");
    int in = open("/dev/null", O_RDONLY);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  return pid;
}

int waitStatus(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(PoshostCounters, TwoTillsDrawingAtOnceNeverGetTheSameNumber) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  counters(dir, {{"C", 70}, {"CL", 4000}, {"RE", 9}});
  // Each till draws 500 numbers in one run.
  std::vector<std::string> args;
  for (int i = 0; i < 500; ++i) {
    args.push_back("--eval");
    args.push_back("TOMANUM1('CL')");
  }
  const std::string outA = dir + "/a.out", outB = dir + "/b.out";
  pid_t a = startPoshost(dir, args, outA);
  pid_t b = startPoshost(dir, args, outB);
  ASSERT_EQ(waitStatus(a), 0);
  ASSERT_EQ(waitStatus(b), 0);
  std::vector<long> na = numbers(readFile(outA)), nb = numbers(readFile(outB));
  ASSERT_EQ(na.size(), 500u);
  ASSERT_EQ(nb.size(), 500u);
  std::set<long> all(na.begin(), na.end());
  all.insert(nb.begin(), nb.end());
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(*all.begin(), 4001);
  EXPECT_EQ(*all.rbegin(), 5000);
  // Each till's numbers rise.
  EXPECT_TRUE(std::is_sorted(na.begin(), na.end()));
  EXPECT_TRUE(std::is_sorted(nb.begin(), nb.end()));
  EXPECT_EQ(nucom(dir, "numeros", "CL"), 5000);
  EXPECT_EQ(nucom(dir, "numeros", "C"), 70);
  EXPECT_EQ(nucom(dir, "numeros", "RE"), 9);
}

TEST(PoshostCounters, NamesAreComparedWholeAndAMissingCounterChangesNothing) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  // "CL" stands before "C": a prefix comparison would give CL's number.
  counters(dir, {{"CL", 4000}, {"C", 70}});
  PosRun r = poshost(dir, {"--eval", "TOMANUM1('C')", "--eval", "TOMANUM1(' C ')", "--eval",
                           "GET_NUM('C')", "--eval", "GET_NUM('CL')", "--eval", "TOMANUM1('CL')",
                           "--eval", "TOMANUM1('CL')", "--eval", "GET_NUM('CL')"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "71\n72\n72\n4000\n4001\n4002\n4002\n");

  const std::string before = readFile(dir + "/numeros.dbf");
  r = poshost(dir, {"--eval", "TOMANUM1('XX')", "--eval", "GET_NUM('XX')", "--eval", "TOMANUM1('')",
                    "--eval", "TOMANUM1('CLX')"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "0\n0\n0\n0\n");
  EXPECT_EQ(readFile(dir + "/numeros.dbf"), before);

  // Without numeros there is no counter at all.
  fs::remove(dir + "/numeros.dbf");
  r = poshost(dir, {"--eval", "TOMANUM1('CL')", "--eval", "GET_NUM('CL')"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "0\n0\n");
  EXPECT_FALSE(fs::exists(dir + "/numeros.dbf"));
}

TEST(PoshostCounters, SingleCounterOfNumeros2AndItsEmptyTable) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  writeTable(dir, "numeros2", {{"NUCOM", 'N', 10, 0}}, {{{"NUCOM", Value::number(41)}}});
  PosRun r = poshost(dir, {"GET_UT", "--eval", "GET_UT()", "--eval", "GET_UT()"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "43\n44\n");
  EXPECT_EQ(nucom(dir, "numeros2", ""), 44);

  // An empty numeros2 holds no counter: said on screen, 0, and the run ends
  // (no endless retry of the lock of a record that is not there).
  writeTable(dir, "numeros2", {{"NUCOM", 'N', 10, 0}}, {});
  const std::string before = readFile(dir + "/numeros2.dbf");
  r = poshost(dir, {"--eval", "GET_UT()"}, withKeys("{Dump}{Enter}"));
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "0\n");
  EXPECT_NE(r.screen.find("No Hay Contador En NUMEROS2.DBF"), std::string::npos) << r.screen;
  EXPECT_EQ(readFile(dir + "/numeros2.dbf"), before);
  fs::remove(dir + "/numeros2.dbf");
  r = poshost(dir, {"--eval", "GET_UT()"}, withKeys("{Enter}"));
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "0\n");
}

TEST(PoshostCounters, HolidaysWeekdaysAndEmptyPasswords) {
  testenv::TempDir tmp;
  const std::string dir = tmp.path().string();
  // The working date is a holiday.
  writeTable(dir, "fec_sys", {{"FECHA", 'D', 8, 0}},
             {{{"FECHA", Value::date(tables::makeDate(2024, 5, 25))}}});
  PosRun r = poshost(dir, {"--eval", "ES_FERIADO(STOD('20240525'))", "--eval", "ES_FERIADO()"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, ".F.\n.F.\n");  // no feriados.dbf: never a holiday
  writeTable(dir, "feriados", {{"FECHA", 'D', 8, 0}},
             {{{"FECHA", Value::date(tables::makeDate(2024, 5, 25))}},
              {{"FECHA", Value::date(tables::makeDate(2024, 7, 9))}}});
  r = poshost(dir,
              {"--eval", "ES_FERIADO(STOD('20240525'))", "--eval", "ES_FERIADO(STOD('20240709'))",
               "--eval", "ES_FERIADO(STOD('20240526'))", "--eval", "ES_FERIADO()"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, ".T.\n.T.\n.F.\n.T.\n");

  // 17 March 2024 was a Sunday.
  std::vector<std::string> args;
  for (int d = 17; d <= 23; ++d)
    for (const char* fn : {"DOW3", "DOW4"}) {
      args.push_back("--eval");
      args.push_back(std::string(fn) + "(STOD('202403" + std::to_string(d) + "'))");
    }
  args.push_back("--eval");
  args.push_back("'['+DOW3(CTOD(''))+']'");
  r = poshost(dir, args);
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, "DOM\n7\nLUN\n1\nMAR\n2\nMIE\n3\nJUE\n4\nVIE\n5\nSAB\n6\n[   ]\n");

  // Task 5 has a password, task 6 a blank one, task 7 no record.
  writeTable(dir, "acceso",
             {{"TAREA", 'N', 3, 0}, {"DESCRIP", 'C', 40, 0}, {"PALABRA", 'C', 10, 0}},
             {{{"TAREA", Value::number(5)}, {"PALABRA", Value::text("\xBC\xBB")}},
              {{"TAREA", Value::number(6)}}});
  r = poshost(dir, {"--eval", "EMPTY_CLA(5)", "--eval", "EMPTY_CLA(6)", "--eval", "EMPTY_CLA(7)"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(r.out, ".F.\n.T.\n.T.\n");
}

}  // namespace
