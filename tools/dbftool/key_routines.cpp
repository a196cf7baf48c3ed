#include "tools/dbftool/key_routines.h"

#include <filesystem>
#include <memory>

#include "apps/product_dedup/priority.h"
#include "apps/product_dedup/tolbanex.h"
#include "tables/cdx_bag.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/ini.h"
#include "toollib/startup.h"

namespace dbftool {

using tables::Context;
using tables::OpenMode;
using tables::Value;
using tables::WorkArea;

namespace {

// Opens `file` read-only under `alias` in the first free area, with the
// bag `bag`, and selects the area that was selected before again.
WorkArea& openReadOnly(Context& c, const std::string& file, const std::string& alias,
                       const std::string& bag) {
  auto& areas = c.areas();
  const int keep = areas.selected();
  areas.select(0);
  WorkArea& wa = areas.current();
  try {
    if (!wa.use(file, alias, OpenMode::ReadOnly))
      tables::fail("open", tables::resolvePath(c, file), "en uso exclusivo por otro programa");
    tables::useIndex(wa, tables::resolvePath(c, bag));
  } catch (...) {
    wa.close();
    areas.select(keep);
    throw;
  }
  areas.select(keep);
  return wa;
}

// What IMPORTA and ESTA_EN_PAMI are computed with, gathered at their first
// call: tolbanex's settings and parameters, and its PAMI list.
class Dedup {
 public:
  explicit Dedup(std::vector<std::string> args) : args_(std::move(args)) {}

  tolbanex::Priority& priority(Context& c) {
    if (priority_) return *priority_;
    // The data directory the program ran in: the product table's folder.
    std::string dir = std::filesystem::path(tolbanex::productArea(c).path()).parent_path().string();
    if (dir.empty()) dir = ".";
    auto setting = [&](std::string_view name) {
      return tables::upperCp850(readSetting(c, dir, name));
    };
    tolbanex::Settings s = tolbanex::fromParameters(args_);
    s.order = setting("tolbanex");
    // tolbanex refuses to run without an accepted order: no bag of its
    // can have been written under another.
    if (!tolbanex::acceptedOrder(s.order))
      tables::fail(
          "IMPORTA", dir + "/ini.dbf",
          "el valor \"" + s.order + tables::CP("\" de tolbanex no es un orden de fuentes válido"));
    s.labsA = setting("labs_prio_a");
    s.labsD = setting("labs_prio_d");
    s.labsP = setting("labs_prio_p");
    s.drgPri = setting("tbx_drg_pri");
    auto p = std::make_shared<tolbanex::Priority>(s);
    // As the program: the PAMI codes read once from the list's index.
    p->loadPami(pami(c));
    priority_ = std::move(p);
    return *priority_;
  }

  // The PAMI list open read-only under the alias PAMI, as tolbanex opens it
  // (shared there).
  WorkArea& pami(Context& c) {
    if (WorkArea* open = c.areas().byAlias("PAMI")) return *open;
    const std::string file = std::string(tolbanex::kPami) + ".dbf";
    if (!tables::fileExists(c, file))
      tables::fail("open", tables::resolvePath(c, file),
                   tables::CP("no existe (raíz de las rutas DOS: BRANCHDB_DOS_ROOT)"));
    return openReadOnly(c, file, "PAMI", std::string(tolbanex::kPami) + ".cdx");
  }

 private:
  std::vector<std::string> args_;
  std::shared_ptr<tolbanex::Priority> priority_;
};

}  // namespace

std::string readSetting(Context& c, const std::string& dir, std::string_view name) {
  const std::string table = dir + "/ini.dbf";
  if (!tables::fileExists(c, table)) return {};
  auto& areas = c.areas();
  const int keep = areas.selected();
  WorkArea& wa = openReadOnly(c, table, "INI", dir + "/ini.cdx");
  std::string value;
  try {
    if (wa.seek(Value::text(dazad::iniKey(name, "0")), false)) {
      Value v = wa.get("VALOR");
      if (v.isText()) value = std::string(tables::rtrim(tables::ltrim(v.str())));
    }
  } catch (...) {
    wa.close();
    throw;
  }
  wa.close();
  areas.select(keep);
  return value;
}

void registerKeyRoutines(Context& c, const std::vector<std::string>& runArgs) {
  auto dedup = std::make_shared<Dedup>(runArgs);
  c.registerRoutine(
      "IMPORTA",
      [dedup](Context& cx, tables::RoutineCall&) {
        tolbanex::Priority& p = dedup->priority(cx);
        return Value::text(std::string(1, p.digit(cx, tolbanex::productArea(cx))));
      },
      tables::RoutineShape{tables::Type::C, 1});
  c.registerRoutine(
      "ESTA_EN_PAMI",
      [dedup](Context& cx, tables::RoutineCall&) {
        tolbanex::Priority& p = dedup->priority(cx);
        return Value::logical(p.inPami(tolbanex::productArea(cx), dedup->pami(cx)));
      },
      tables::RoutineShape{tables::Type::L, 0});
  c.registerRoutine("STR_0", [](Context&, tables::RoutineCall& call) {
    auto& a = call.args;
    int w = a.size() > 1 && a[1].isNumber() ? int(a[1].num()) : 0;
    return Value::text(dazad::STR_0(a.empty() ? Value() : a[0], w));
  });
}

}  // namespace dbftool
