#include "apps/small_tools/kelvasto.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/small_tools/profile.h"
#include "apps/small_tools/small_tools_rules.h"
#include "console/form.h"
#include "tables/error.h"
#include "tables/work_area.h"

namespace smalltools {

std::vector<tables::DirEntry> orderFiles(const tables::Context& c) {
  std::vector<tables::DirEntry> out;
  for (tables::DirEntry& e : tables::listDirectory(c, "*"))
    if (isOrderFileName(e.name) && e.attributes.find('D') == std::string::npos) out.push_back(std::move(e));
  return out;
}

namespace {

int secondsOf(const std::string& hms) {
  if (hms.size() < 8) return 0;
  return std::atoi(hms.substr(0, 2).c_str()) * 3600 + std::atoi(hms.substr(3, 2).c_str()) * 60 +
         std::atoi(hms.substr(6, 2).c_str());
}

// The folder of the running program, so that the reorganiser shipped beside
// it is found even when that folder is not on the search path.
std::string programFolder() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.parent_path().string();
}

// Runs `command` through the command processor, waits for it, and shows
// every line it writes on the console.
void runReorganiser(const tables::Context& c, console::Console& con, const std::string& command) {
  std::string path = tables::environment("PATH");
  std::string folder = programFolder();
  if (!folder.empty()) ::setenv("PATH", (path.empty() ? folder : path + ":" + folder).c_str(), 1);
  con.flush();
  // The reorganiser works on the current directory: the data directory.
  std::string line = c.dataDir == "." ? command : "cd '" + c.dataDir + "' && " + command;
  std::FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  if (!p) {
    con.lineOut(tables::CP("No se pudo iniciar: ") + command);
    return;
  }
  line.clear();
  int ch;
  while ((ch = std::fgetc(p)) != EOF) {
    if (ch == '\n') {
      con.lineOut(tables::utf8ToCp850(line));
      con.flush();
      line.clear();
    } else if (ch != '\r') {
      line.push_back(char(ch));
    }
  }
  if (!line.empty()) con.lineOut(tables::utf8ToCp850(line));
  ::pclose(p);
  ::setenv("PATH", path.c_str(), 1);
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
  out.backup = backupName(tables::today(), secondsOf(tables::timeOfDay()));
  tables::copyFile(c, "log_ped.dbf", out.backup);

  frame.line(6);
  tables::WorkArea& wa = c.areas().current();
  if (!wa.use("log_ped", {}, tables::OpenMode::Exclusive)) {
    // Another program has the order log open: nothing can be marked, and the
    // reorganiser could not have the table either.
    con.lineOut(tables::CP("  El registro de pedidos LOG_PED está en uso por otro programa:"));
    con.lineOut(tables::CP("  no se depuró ni se reorganizó. Vuelva a correr KELVASTO cuando nadie lo use."));
    return out;
  }
  out.marked = true;
  int fecha = wa.fieldIndex("FECHA");
  if (fecha < 0) tables::fail("open", wa.alias(), "the table has no field FECHA");
  tables::Value v;
  frame.line(7);
  for (wa.goTop(); !wa.eof(); wa.skip()) {
    wa.get(fecha, v);
    tables::Date d = v.isDate() ? v.date() : tables::kEmptyDate;
    if (d <= cutoff && !wa.deleted()) {
      wa.deleteRecord();
      ++out.rowsMarked;
    }
  }
  wa.close();

  frame.line(9);
  runReorganiser(c, con, reorganiser);
  out.reorganised = true;
  return out;
}

int kelvasto(tables::Context& c, console::Console& con, const std::vector<std::string>&) {
  tables::Frame frame("KELVASTO", c);
  applyProfile(c, con, Profile{false, true});
  console::MapVars vars;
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
  purgeOrders(c, con, cut.isDate() ? cut.date() : tables::kEmptyDate, "drenmax32 3 log_ped");
  return 0;
}

}  // namespace smalltools
