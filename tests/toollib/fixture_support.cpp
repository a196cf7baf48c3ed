/*
 * Provides the dztest fixtures. Program gives each test a fresh temporary data directory, a
 * headless console and the library's context values. Helper functions write tables, stamp every
 * record's check value, and build acceso and acceso2 with their index bags. Holder forks a child
 * that opens a table and can record-lock it. The child then keeps holding it until a timeout or
 * until the parent releases it, so tests can see another process's opens and locks.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tables/xbase_text.h"
#include "toollib/access.h"
#include "toollib/keywait.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"
#include "toollib_fixture.h"

namespace dztest {

using tables::Value;

Program::Program() {
  // The data directory is set before anything opens a table.
  c.dataDir = dir.path().string();
  auto backend = std::make_unique<console::HeadlessBackend>(true);
  // The raw pointer is taken before ownership of the backend moves into the Console.
  dev = backend.get();
  con = std::make_unique<console::Console>(std::move(backend));
  // The console is made current before the library's context values are created.
  conAct = std::make_unique<console::Console::Activate>(*con);
  dazad::createContextValues();
  // As the start-up profile does: every wait of the console goes through
  // the library's key wait.
  dazad::serveConsoleWaits();
}

Program::~Program() {
  // Exceptions are swallowed so a failing close cannot escape the destructor.
  try {
    c.areas().closeAll();
  } catch (...) {
  }
}

std::string Program::row(int r) const {
  // Converts the CP850 row to UTF-8 and drops trailing spaces, so a row reading abc followed by
  // spaces compares equal to abc.
  std::string s = tables::cp850ToUtf8(con->screen().rowText(r), true);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Program::file(const std::string& name) const {
  // A missing file yields an empty string, because nothing is copied from an unopened stream.
  std::ifstream in(dir.file(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Program::exists(const std::string& name) const { return std::ifstream(dir.file(name)).good(); }

void makeTable(const std::string& name, const Fields& fields,
               const std::vector<std::vector<Value>>& rows) {
  auto& c = tables::ctx();
  tables::WorkArea::createTable(c, name, fields);
  dazad::glue::KeepAlias keep;
  c.areas().select(0);
  c.areas().current().use(name, "MAKE_TMP", tables::OpenMode::Exclusive);
  auto& wa = c.areas().current();
  for (const auto& r : rows) {
    wa.append();
    // Values beyond the field count are ignored, and Nil values leave the field blank.
    for (size_t i = 0; i < r.size() && i < fields.size(); ++i)
      if (!r[i].isNil()) wa.put(int(i), r[i]);
  }
  wa.close();
}

void makeDateTable(tables::Date d) {
  makeTable("fec_sys", {{"FECHA", 'D', 8, 0, 0}}, {{Value::date(d)}});
}

void stampChecks(const std::string& table) {
  auto& c = tables::ctx();
  dazad::glue::KeepAlias keep;
  c.areas().select(0);
  c.areas().current().use(table, "STAMP_TMP", tables::OpenMode::Exclusive);
  auto& wa = c.areas().current();
  // Every record gets the same GET_CRC_31 value.
  for (wa.goTop(); !wa.eof(); wa.skip())
    wa.put("CRC_31", Value::number(double(dazad::GET_CRC_31())));
  wa.close();
}

void makeAccessTables(const std::vector<Task>& tasks, const std::vector<Operator>& ops) {
  Fields af = {{"TAREA", 'N', 3, 0, 0}, {"DESCRIP", 'C', 40, 0, 0}, {"PALABRA", 'C', 10, 0, 0}};
  // Each letter becomes a PERFIL_ column holding X when the task's profile string contains that
  // letter.
  const std::string letters = "ABCDK";
  for (char l : letters) af.push_back({std::string("PERFIL_") + l, 'C', 1, 0, 0});
  af.push_back({"CRC_31", 'N', 10, 0, 0});
  std::vector<std::vector<Value>> rows;
  for (const auto& t : tasks) {
    std::vector<Value> r = {Value::number(t.tarea), Value::text(t.descrip),
                            Value::text(dazad::CRIPTA(t.password))};
    for (char l : letters)
      r.push_back(Value::text(t.profiles.find(l) != std::string::npos ? "X" : " "));
    // The check value starts at zero and is stamped after the table is written.
    r.push_back(Value::number(0));
    rows.push_back(r);
  }
  makeTable("acceso", af, rows);
  stampChecks("acceso");

  Fields of = {{"NUM", 'N', 4, 0, 0},       {"NOMBRE", 'C', 30, 0, 0}, {"CLAVE", 'C', 5, 0, 0},
               {"PERFILES", 'C', 10, 0, 0}, {"ITEMS", 'C', 200, 0, 0}, {"HABI_CAJ", 'C', 1, 0, 0},
               {"SUC_HABI", 'C', 40, 0, 0}, {"CRC_31", 'N', 10, 0, 0}};
  rows.clear();
  for (const auto& o : ops)
    rows.push_back({Value::number(o.num), Value::text(o.nombre),
                    Value::text(dazad::CRIPTA(o.password)), Value::text(o.perfiles),
                    Value::text(o.items), Value::text(o.habiCaj), Value::text(o.sucHabi),
                    Value::number(0)});
  makeTable("acceso2", of, rows);
  stampChecks("acceso2");
  auto& c = tables::ctx();
  dazad::glue::KeepAlias keep;
  c.areas().select(0);
  c.areas().current().use("acceso2", "BAG_TMP", tables::OpenMode::Exclusive);
  // Two index bags are built: one by NUM as a four-character string, one by upper-case NOMBRE.
  dazad::glue::createBag(c.dataDir + "/acceso21.cdx", "ACCESO21", "STR(NUM,4)");
  dazad::glue::createBag(c.dataDir + "/acceso22.cdx", "ACCESO22", "UPPER(NOMBRE)");
  c.areas().current().close();
}

Holder::Holder(const std::string& dir, const std::string& table, bool exclusive, uint32_t lockRecno,
               int holdMs) {
  // The up pipe carries the child's one-byte result; the parent holds the down pipe open so the
  // child's read blocks until release closes it.
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    // Only the pipes stay: descriptors of the parent's tables must not keep
    // its opens and locks alive here.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != up[1] && fd != down[0]) close(fd);
    int status = 0;
    try {
      tables::Context c;
      tables::Context::Activate a(c);
      c.dataDir = dir;
      // autoOpen is off, so only the requested table is opened in the child.
      c.settings.autoOpen = false;
      auto& wa = c.areas().current();
      bool ok =
          wa.use(table, {}, exclusive ? tables::OpenMode::Exclusive : tables::OpenMode::Shared);
      // A lockRecno of zero means the table is only opened, with no record lock.
      if (ok && lockRecno) ok = wa.lockRecord(lockRecno);
      char b = ok ? 1 : 0;
      if (write(up[1], &b, 1) != 1) _exit(3);
      // A positive holdMs makes the child hold for that long and then exit; otherwise it waits for
      // the parent to close its end of down.
      if (holdMs > 0)
        usleep(useconds_t(holdMs) * 1000);
      else if (read(down[0], &b, 1) < 0)
        status = 4;
    } catch (...) {
      // The child still answers on a failure, so the parent's read never waits forever.
      char b = 0;
      (void)!write(up[1], &b, 1);
      status = 2;
    }
    // _exit skips the parent's atexit handlers and stdio flushing in the child.
    _exit(status);
  }
  // The parent closes the child's pipe ends so that closing toChild_ later delivers EOF.
  close(up[1]);
  close(down[0]);
  toChild_ = down[1];
  char b = 0;
  ssize_t n = read(up[0], &b, 1);
  close(up[0]);
  // n != 1 also covers a child that died before writing.
  if (n != 1 || b != 1) {
    release();
    throw std::runtime_error("holder could not take " + table);
  }
}

void Holder::release() {
  // Closing the pipe wakes the waiting child, which is then reaped; both fields reset, so repeated
  // calls do nothing.
  if (toChild_ >= 0) {
    close(toChild_);
    toChild_ = -1;
  }
  if (pid_ > 0) {
    int st = 0;
    // For a child started with holdMs, this blocks until its sleep ends.
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }
}

Holder::~Holder() { release(); }

}  // namespace dztest
