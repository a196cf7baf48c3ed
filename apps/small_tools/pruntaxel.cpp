#include "apps/small_tools/pruntaxel.h"

#include "apps/small_tools/small_tools_rules.h"
#include "tables/error.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/startup.h"

namespace smalltools {

namespace {
int requireField(tables::WorkArea& wa, const char* name) {
  int i = wa.fieldIndex(name);
  if (i < 0) tables::fail("open", wa.path(), std::string("la tabla no tiene el campo ") + name);
  return i;
}
}  // namespace

bool ES_ANTIBI(tables::Context& c) {
  tables::WorkArea& wa = c.areas().current();
  return isAntibioticFamily(wa.raw(requireField(wa, "FAMILIA")));
}

PruntaxelCounts markAntibiotics(tables::Context& c, console::Console& con, std::string_view mark) {
  tables::Frame frame("PRUNTAXEL", c);
  PruntaxelCounts n;
  tables::WorkArea& wa = c.areas().current();
  frame.line(1);
  if (!wa.use("producto", {}, tables::OpenMode::Shared)) return n;
  n.opened = true;
  const int familia = requireField(wa, "FAMILIA");
  const int vl = requireField(wa, "VL");
  const tables::Value value = tables::Value::text(mark);
  // A product that already carries the mark is neither locked nor written:
  // a run after the first one writes only what changed since.
  auto carries = [&] { return tables::rtrim(wa.raw(vl)) == mark; };
  while (!wa.eof()) {
    ++n.read;
    if (isAntibioticFamily(wa.raw(familia))) {
      ++n.antibiotics;
      frame.line(2);
      // The lock re-reads the record: a terminal may have changed it since
      // it was tested, so the test is made again on what is now on disk.
      if (!carries() && wa.lockRecord()) {
        if (isAntibioticFamily(wa.raw(familia)) && !carries()) {
          wa.put(vl, value);
          ++n.marked;
        }
        wa.unlock();
      }
    }
    if (n.read % 10 == 0) con.say(0, 0, counterLine(double(n.antibiotics), double(n.read)));
    wa.skip();
  }
  wa.close();
  return n;
}

int pruntaxelBody(tables::Context& c, console::Console& con, const std::vector<std::string>& args) {
  std::string_view mark = markFor(int(args.size()) + 1);
  markAntibiotics(c, con, mark);
  con.lineOut("Listo!");
  return tables::kExitDone;
}

int pruntaxel(tables::Context& c, console::Console& con, const std::vector<std::string>& args) {
  dazad::applyStartupProfile("pruntaxel");
  return pruntaxelBody(c, con, args);
}

}  // namespace smalltools
