/*
 * Lists the order files of the data directory, erases those last written on or before a cut-off
 * date, copies log_ped.dbf to a name stamped with the day and time, marks the log rows of that age
 * deleted, and then runs the reorganiser in the data directory, showing what it printed. The
 * cut-off comes from a one-field form, and Esc there ends the program with nothing touched. Every
 * step runs in the order shown, and the log must be closed before the reorganiser starts. If the
 * log is held by another program, the run stops after the listing and the copy, with a message.
 */
#include "apps/small_tools/kelvasto.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "apps/small_tools/small_tools_rules.h"
#include "console/form.h"
#include "tables/error.h"
#include "tables/work_area.h"
#include "toollib/spawn.h"
#include "toollib/startup.h"

namespace smalltools {

// Entries whose attribute letters include D are left out, even when their name matches the mask.
std::vector<tables::DirEntry> orderFiles(const tables::Context& c) {
  std::vector<tables::DirEntry> out;
  for (tables::DirEntry& e : tables::listDirectory(c, "*"))
    if (isOrderFileName(e.name) && e.attributes.find('D') == std::string::npos)
      out.push_back(std::move(e));
  return out;
}

namespace {

// Expects "hh:mm:ss", for example "13:05:09" gives 13*3600+5*60+9 = 47109. Shorter text gives 0,
// and a part that is not digits counts as 0.
int secondsOf(const std::string& hms) {
  if (hms.size() < 8) return 0;
  return std::atoi(hms.substr(0, 2).c_str()) * 3600 + std::atoi(hms.substr(3, 2).c_str()) * 60 +
         std::atoi(hms.substr(6, 2).c_str());
}

// Runs `command` (the program and its arguments separated by blanks) in the
// data directory, without a command interpreter, waits for it, and shows
// every line it wrote on the console. The reorganiser shipped beside this
// program is found even when its folder is not on the search path.
void runReorganiser(const tables::Context& c, console::Console& con, const std::string& command) {
  // Words are split on blanks, so no single argument can contain a blank.
  std::vector<std::string> argv;
  std::istringstream words(command);
  for (std::string w; words >> w;) argv.push_back(w);
  // TMPDIR is used only when it is an absolute path, otherwise /tmp; mkstemp replaces the XXXXXX
  // with a unique suffix.
  std::string dir = tables::environment("TMPDIR");
  std::string output =
      (dir.empty() || dir[0] != '/' ? std::string("/tmp") : dir) + "/kelvasto-XXXXXX";
  int fd = ::mkstemp(output.data());
  // Only the name is kept for the child's output; if mkstemp failed, the output goes to /dev/null
  // and nothing is shown.
  if (fd >= 0) ::close(fd);
  // Flushed first so that earlier lines appear before the child's own output.
  con.flush();
  dazad::SpawnOptions opt;
  opt.workDir = c.dataDir;
  opt.outputFile = fd >= 0 ? output : "/dev/null";
  dazad::SpawnResult r = dazad::spawnAndWait(argv, opt);
  if (fd >= 0) {
    std::ifstream in(output, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      // Carriage returns of CRLF lines are dropped, and the child's UTF-8 text is shown in CP850.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      con.lineOut(tables::utf8ToCp850(line));
    }
    ::unlink(output.c_str());
  }
  // A failed start and an unsuccessful end are only reported on the console; the caller still goes
  // on.
  if (!r.started)
    con.lineOut(tables::CP("No se pudo iniciar: ") + command + " (" + r.describe() + ")");
  else if (!r.ok())
    con.lineOut(tables::CP("  ") + command + tables::CP(" terminó con ") + r.describe());
  con.flush();
}

}  // namespace

KelvastoOutcome purgeOrders(tables::Context& c, console::Console& con, tables::Date cutoff,
                            const std::string& reorganiser) {
  tables::Frame frame("BORRA_PEDIDOS", c);
  KelvastoOutcome out;
  const tables::DateStyle& st = c.settings.dateStyle;

  frame.line(3);
  std::vector<tables::DirEntry> files = orderFiles(c);
  con.clearScreen();
  for (const tables::DirEntry& e : files) {
    // The listing needs seconds, while the directory gives the time as text.
    DirEntry shown{e.name, e.size, e.date, secondsOf(e.time), e.attributes};
    std::string line = listingLine(shown, st);
    if (dueForErase(e.date, cutoff)) {
      if (tables::eraseFile(c, e.name)) {
        line += "  Se borra!";
        ++out.erased;
      } else {
        // The file could not be erased: say so instead of claiming it went.
        line += tables::CP("  Queda! (no se pudo borrar)");
        ++out.notErasable;
      }
    } else {
      line += "  Queda!";
      ++out.kept;
    }
    con.lineOut(line);
  }

  frame.line(5);
  // The name carries the time without separators, for example 32587 seconds gives "090307".
  out.backup = backupName(tables::today(), secondsOf(tables::timeOfDay()));
  tables::copyFile(c, "log_ped.dbf", out.backup);

  frame.line(6);
  tables::WorkArea& wa = c.areas().current();
  // The table is needed exclusively; when that fails, marked and reorganised stay false.
  if (!wa.use("log_ped", {}, tables::OpenMode::Exclusive)) {
    // Another program has the order log open: nothing can be marked, and the
    // reorganiser could not have the table either.
    con.lineOut(tables::CP("  El registro de pedidos LOG_PED está en uso por otro programa:"));
    con.lineOut(tables::CP(
        "  no se depuró ni se reorganizó. Vuelva a correr KELVASTO cuando nadie lo use."));
    return out;
  }
  out.marked = true;
  int fecha = wa.fieldIndex("FECHA");
  if (fecha < 0) tables::fail("open", wa.path(), "la tabla no tiene el campo FECHA");
  tables::Value v;
  frame.line(7);
  for (wa.goTop(); !wa.eof(); wa.skip()) {
    wa.get(fecha, v);
    // A FECHA that is not a date counts as the empty date, which is earlier than every real date,
    // so such rows are always marked.
    tables::Date d = v.isDate() ? v.date() : tables::kEmptyDate;
    // Rows already deleted are passed over, so rowsMarked counts only new marks.
    if (d <= cutoff && !wa.deleted()) {
      wa.deleteRecord();
      ++out.rowsMarked;
    }
  }
  // Closed before the reorganiser runs, so that it can open the table itself.
  wa.close();

  frame.line(9);
  runReorganiser(c, con, reorganiser);
  out.reorganised = true;
  return out;
}

int kelvastoBody(tables::Context& c, console::Console& con, const std::vector<std::string>&) {
  tables::Frame frame("KELVASTO", c);
  console::MapVars vars;
  // The form starts thirty days before today.
  vars["CUTOFF"] = tables::Value::date(tables::today() - 30);
  console::FormOptions fo;
  fo.confirm = true;
  fo.dateStyle = c.settings.dateStyle;
  console::Form form(con, vars, fo);
  form.labelled(0, 0, "Borrar Hasta", "CUTOFF");
  frame.line(2);
  if (!form.read()) {
    con.clearScreen();
    return 0;
  }
  tables::Value cut = vars.get("CUTOFF");
  // A cut-off that is not a date becomes the empty date; the outcome is not used, and the exit
  // status is 0.
  purgeOrders(c, con, cut.isDate() ? cut.date() : tables::kEmptyDate, "drenmax32 3 log_ped");
  return 0;
}

int kelvasto(tables::Context& c, console::Console& con, const std::vector<std::string>& args) {
  dazad::applyStartupProfile("kelvasto");
  return kelvastoBody(c, con, args);
}

}  // namespace smalltools
