/*
 * Reads, writes and creates the configuration table one entry at a time. Each reader or writer
 * selects a free area inside a KeepAlias scope, opens ini.dbf with its bag, turns soft seek off so
 * only an exact key match counts, seeks the 17-character key built by iniKey, and closes the table
 * before the scope restores the previous alias. createIniTable writes every record first and
 * builds the bag afterwards over the filled table.
 */
#include "toollib/ini.h"

#include "tables/context.h"
#include "tables/runtime.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/dialogs.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::ctx;
using tables::Frame;
using tables::Value;

// Example: name "ajuste_video" with term "3" gives "AJUSTE_VIDEO" padded with three blanks to 15,
// then " 3"; term "0" is written directly as " 0", matching STR(TERMINAL,2) for terminal 0.
std::string iniKey(std::string_view name, std::string_view term) {
  std::string n = tables::upperCp850(name).substr(0, 15);
  n.resize(15, ' ');
  return n + (term == "0" ? std::string(" 0") : tables::str(tables::val(term), 2));
}

Value GET_INI(std::string_view name, std::string_view term, const Value& dflt) {
  Frame f("GET_INI");
  // A missing table returns the default without opening anything.
  if (!glue::fileExists("ini.dbf")) return dflt;
  std::string value;
  {
    glue::KeepAlias keep;
    ctx().areas().select(0);
    f.line(__LINE__);
    // When NETUSE fails, the three-line alarm is shown and the program ends with the network-alarm
    // exit code, since the settings cannot be read.
    if (NETUSE("ini")) {
      glue::addBag("ini");
      ctx().settings.softSeek = false;
      auto& wa = ctx().areas().current();
      if (wa.seek(Value::text(iniKey(name, term)), false))
        value = std::string(tables::rtrim(tables::ltrim(wa.get("VALOR").str())));
      glue::close();
    } else {
      f.line(__LINE__);
      CARTEL_3("No Se Pudo Abrir INI.dbf, Clave: " + std::string(name),
               tables::CP("Informe a Tarvel Se Cerrará El Sistema"),
               "Presione Una Tecla Para Continuar", "gr+/r");
      scr::clearScreen();
      scr::setCursorPos(0, 0);
      endProgram(tables::kExitNetworkAlarm);
    }
  }
  // A blank stored value counts as missing, so the default is returned for it.
  return value.empty() ? dflt : Value::text(value);
}

std::string GET_INI(std::string_view name, std::string_view term, std::string_view dflt) {
  Value v = GET_INI(name, term, Value::text(dflt));
  // Falls back to the default text whenever the result is not a text.
  return v.isText() ? v.str() : std::string(dflt);
}

void PUT_INI(std::string_view name, std::string_view term, std::string_view value) {
  Frame f("PUT_INI");
  // One attempt, no retry: a missing table or one held by another program
  // leaves the store as it is.
  if (!glue::fileExists("ini.dbf")) return;
  glue::KeepAlias keep;
  ctx().areas().select(0);
  if (!glue::open("ini", {}, tables::OpenMode::Default)) return;
  glue::addBag("ini");
  ctx().settings.softSeek = false;
  auto& wa = ctx().areas().current();
  // Only an existing entry is changed; PUT_INI never appends one. RBLOQUEO2 comes before the write
  // and the unlock after it, so the value is written under the record lock.
  if (wa.seek(Value::text(iniKey(name, term)), false)) {
    f.line(__LINE__);
    RBLOQUEO2();
    wa.put("VALOR", Value::text(std::string(tables::rtrim(tables::ltrim(value)))));
    glue::unlock();
  }
  glue::close();
}

std::vector<IniEntry> defaultIniEntries() {
  return {
      {"ajuste_video", 0, "S"}, {"filt_cbx_alp", 0, "N"}, {"actu_vta_p", 0, "N"},
      {"tolbanex", 0, ""},      {"labs_prio_p", 0, ""},   {"labs_prio_d", 0, ""},
      {"labs_prio_a", 0, ""},   {"tbx_drg_pri", 0, ""},
  };
}

void createIniTable(const std::string& dir, const std::vector<IniEntry>& entries) {
  std::string base = dir.empty() ? std::string(".") : dir;
  if (base.back() != '/') base += '/';
  std::vector<tables::FieldDef> fields = {
      {"NOMBRE", 'C', 15, 0, 0}, {"TERMINAL", 'N', 2, 0, 0}, {"VALOR", 'C', 100, 0, 0}};
  tables::WorkArea::createTable(ctx(), base + "ini.dbf", fields);
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  areas.select(0);
  glue::open(base + "ini.dbf", "INI_NEW", tables::OpenMode::Exclusive);
  auto& wa = areas.current();
  for (const auto& e : entries) {
    wa.append();
    // Names are upper-cased and cut to 15 characters, as the bag's key expression expects.
    wa.put("NOMBRE", Value::text(tables::upperCp850(e.name).substr(0, 15)));
    wa.put("TERMINAL", Value::number(e.terminal));
    wa.put("VALOR", Value::text(e.value));
  }
  // The bag is built after all entries are appended, so its single tag INI covers every record.
  glue::createBag(base + "ini.cdx", "INI", "UPPER(NOMBRE)+STR(TERMINAL,2)");
  glue::close();
}

}  // namespace dazad
