// A program of our own for the library's tests: a temporary data directory,
// a program context with the context values, and a headless console on a
// virtual clock (waits take no real time) fed from a key script, whose waits
// go through the library's key wait as in a program. Also small
// table makers and a second process that holds a table or a record.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless_backend.h"
#include "tables/context.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

namespace dztest {

struct Program {
  Program();
  ~Program();
  testenv::TempDir dir;
  tables::Context c;
  tables::Context::Activate act{c};
  console::HeadlessBackend* dev;  // owned by con
  std::unique_ptr<console::Console> con;
  std::unique_ptr<console::Console::Activate> conAct;

  void keys(const std::string& script) { dev->addKeys(script); }
  std::string row(int r) const;  // screen row as UTF-8, trailing blanks cut
  std::string screen() const { return con->dump(); }
  std::string file(const std::string& name) const;  // whole file, "" when missing
  bool exists(const std::string& name) const;
};

// A field list in the short form {"NAME", 'C', 10, 0}.
using Fields = std::vector<tables::FieldDef>;
// Creates `name` and appends one record per row (values by field order).
void makeTable(const std::string& name, const Fields& fields,
               const std::vector<std::vector<tables::Value>>& rows);
// The one-record business date table (FEC_SYS).
void makeDateTable(tables::Date d);
// acceso (tasks) and acceso2 (operators with its two bags); passwords are
// given plain and stored scrambled, check values computed.
struct Task {
  int tarea;
  std::string descrip;  // the full DESCRIP ("0120Salir")
  std::string password;
  std::string profiles;  // letters with "X" in PERFIL_<letter>
};
struct Operator {
  int num;
  std::string nombre;
  std::string password;
  std::string perfiles;
  std::string items;  // positions with "X"
  std::string habiCaj = " ";
  std::string sucHabi;
};
void makeAccessTables(const std::vector<Task>& tasks, const std::vector<Operator>& ops);
// Sets every record's CRC_31 of a table (opened exclusively) to its check value.
void stampChecks(const std::string& table);

// A second program that opens `table` (exclusive, or shared and locking
// record `lockRecno`) in `dir` and holds it until release() or destruction,
// or for `holdMs` milliseconds when that is not 0.
class Holder {
 public:
  Holder(const std::string& dir, const std::string& table, bool exclusive, uint32_t lockRecno = 0,
         int holdMs = 0);
  ~Holder();
  void release();

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
};

}  // namespace dztest
