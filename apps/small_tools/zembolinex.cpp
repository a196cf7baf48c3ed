/*
 * Finds the traza records dated on or after a start date in which none of the three reply fields
 * holds "OK", blanks those fields and sets ARCH_ASO to "?". The table is shared with other
 * programs: each match is locked in a single attempt and tested again under the lock before it is
 * written. The start date comes from the first argument or a default, and a malformed one stops
 * the program before traza is opened.
 */
#include "apps/small_tools/zembolinex.h"

#include "apps/small_tools/small_tools_rules.h"
#include "tables/error.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "toollib/startup.h"

namespace smalltools {

namespace {
int requireField(tables::WorkArea& wa, const char* name) {
  int i = wa.fieldIndex(name);
  if (i < 0) tables::fail("open", wa.path(), std::string("la tabla no tiene el campo ") + name);
  return i;
}
// Positions in the f array, in the same order as the fields are looked up in resetReplies.
enum { kFecha, kCod, kOrige, kMens };
}  // namespace

bool replyFailed(tables::WorkArea& wa, tables::Date from, const int f[4]) {
  tables::Value fecha;
  wa.get(f[kFecha], fecha);
  // A non-date FECHA becomes the empty date; since from is always a valid date, such a record
  // never qualifies.
  tables::Date d = fecha.isDate() ? fecha.date() : tables::kEmptyDate;
  return d >= from && !holdsOK(wa.raw(f[kCod])) && !holdsOK(wa.raw(f[kOrige])) &&
         !holdsOK(wa.raw(f[kMens]));
}

ZembolinexCounts resetReplies(tables::Context& c, console::Console& con, tables::Date from) {
  tables::Frame frame("ZEMBOLINEX", c);
  ZembolinexCounts n;
  tables::WorkArea& wa = c.areas().current();
  frame.line(1);
  // If the table cannot be opened, the counts come back with opened false and nothing read.
  if (!wa.use("traza", {}, tables::OpenMode::Shared)) return n;
  n.opened = true;
  const int f[4] = {requireField(wa, "FECHA"), requireField(wa, "COD_RESP"),
                    requireField(wa, "ORIGE_RESP"), requireField(wa, "MENS_RESP")};
  const int archAso = requireField(wa, "ARCH_ASO");
  const tables::Value blank = tables::Value::text("");
  const tables::Value unknown = tables::Value::text("?");
  while (!wa.eof()) {
    ++n.read;
    if (replyFailed(wa, from, f)) {
      frame.line(2);
      // The lock re-reads the record; a reply that arrived meanwhile must not
      // be wiped, so the record is tested again before it is written.
      if (wa.lockRecord()) {
        if (replyFailed(wa, from, f)) {
          wa.put(f[kCod], blank);
          wa.put(f[kMens], blank);
          wa.put(f[kOrige], blank);
          wa.put(archAso, unknown);
          ++n.reset;
        }
        wa.unlock();
      }
    }
    // Shows the records read, then the records reset, on every record.
    con.say(1, 0, counterLine(double(n.read), double(n.reset)));
    wa.skip();
  }
  wa.close();
  return n;
}

int zembolinexBody(tables::Context& c, console::Console& con,
                   const std::vector<std::string>& args) {
  // Only the first argument is looked at.
  std::string arg = args.empty() ? std::string(kDefaultStartDate) : args[0];
  std::optional<tables::Date> from = parseStartDate(arg);
  if (!from) {
    con.say(0, 0, tables::CP("Fecha inválida: \"") + arg + "\"");
    con.lineOut(
        tables::CP("Escriba la fecha como AAAAMMDD (por ejemplo 20230720). No se modificó nada."));
    return tables::kExitRefused;
  }
  con.say(0, 0, "Desde " + tables::dtoc(*from, c.settings.dateStyle) + " Hasta ahora");
  resetReplies(c, con, *from);
  con.lineOut("Listo!");
  return tables::kExitDone;
}

int zembolinex(tables::Context& c, console::Console& con, const std::vector<std::string>& args) {
  dazad::applyStartupProfile("zembolinex");
  return zembolinexBody(c, con, args);
}

}  // namespace smalltools
