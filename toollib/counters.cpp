/*
 * Shared counters are drawn from numeros and numeros2, holidays are looked up in feriados, and
 * weekday and access-table helpers are exposed, each routine then registered with the
 * point-of-sale registry. The table routines keep the caller's alias with KeepAlias, open their
 * table in the first free area (TOMANUM1 reuses an open NUMEROS area instead), walk it from the
 * top and close only what they opened. A draw takes its lock (RBLOQUEO or RBLOQUEO2) before
 * reading NUCOM, and the new number is written before the unlock.
 */
#include "toollib/counters.h"

#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/dialogs.h"
#include "toollib/pos_registry.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Frame;
using tables::Value;

namespace {

std::string trimmed(std::string_view s) { return std::string(tables::rtrim(tables::ltrim(s))); }

// Moves the current area to the first record, from the top, whose TICO is
// `name` (both trimmed, compared whole); end-of-table when none.
bool locateCounter(tables::WorkArea& wa, const std::string& name) {
  // A table without TICO is reported through tables::fail rather than being read as one that holds
  // no counters.
  const int tico = wa.fieldIndex("TICO");
  if (tico < 0) tables::fail("locate", wa.path(), "no existe el campo TICO");
  Value v;
  for (wa.goTop(); !wa.eof(); wa.skip()) {
    wa.get(tico, v);
    // Both sides are trimmed and compared whole, so the name "C" never matches a record whose TICO
    // is "CL".
    if (trimmed(v.str()) == name) return true;
  }
  return false;
}

// Opens `table` in the first free area with NETUSE; false when it does not
// exist or its open was given up (the area is then free).
bool openOwn(std::string_view table) {
  if (!glue::fileExists(std::string(table) + ".dbf")) return false;
  // Selecting area 0 moves to a free area, so the caller's open areas are left untouched by the
  // open.
  ctx().areas().select(0);
  return NETUSE(table);
}

}  // namespace

double TOMANUM1(std::string_view nameIn) {
  Frame f("TOMANUM1");
  const std::string name = trimmed(nameIn);
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  bool openedHere = false;
  // When NUMEROS is already open, that area and its position are used and stay open; openedHere is
  // set only when this call opened the table, and that decides the close at the end.
  if (!areas.select("NUMEROS")) {
    f.line(__LINE__);
    if (!openOwn("numeros")) return 0;
    openedHere = true;
  }
  tables::WorkArea& wa = areas.current();
  double number = 0;
  // A blank name never matches, so it returns 0 and writes nothing.
  if (!name.empty() && locateCounter(wa, name)) {
    f.line(__LINE__);
    RBLOQUEO();  // reads the record again under the lock
    // The number comes from the record as read under the lock: NUCOM 41 becomes 42, which is
    // written back and returned.
    number = wa.get("NUCOM").num() + 1;
    wa.put("NUCOM", Value::number(number));
    wa.unlock();
  }
  if (openedHere) wa.close();
  return number;
}

double GET_NUM(std::string_view nameIn) {
  Frame f("GET_NUM");
  const std::string name = trimmed(nameIn);
  glue::KeepAlias keep;
  f.line(__LINE__);
  // A program that keeps numeros open under its own name has it read
  // through a second open of its own (the program's record stays put).
  if (!glue::fileExists("numeros.dbf")) return 0;
  ctx().areas().select(0);
  // The second alias NUMEROS_N is used only when NUMEROS is already open, so this open never
  // competes with the program's own alias.
  if (!NETUSE("numeros", ctx().areas().byAlias("NUMEROS") ? "NUMEROS_N" : "")) return 0;
  tables::WorkArea& wa = ctx().areas().current();
  const double n = !name.empty() && locateCounter(wa, name) ? wa.get("NUCOM").num() : 0;
  wa.close();
  return n;
}

double GET_UT() {
  Frame f("GET_UT");
  glue::KeepAlias keep;
  const bool exists = glue::fileExists("numeros2.dbf");
  f.line(__LINE__);
  // When numeros2 is missing no open is tried, and the call goes on to the message below.
  if (exists && !openOwn("numeros2")) return 0;  // its open given up with Esc
  tables::WorkArea& wa = ctx().areas().current();
  // An empty numeros2 is at end-of-table right after the open, and there is no record whose lock
  // could be taken.
  if (!exists || wa.eof()) {
    if (exists) wa.close();
    // The caller's alias is put back before the message is shown, not only when KeepAlias goes out
    // of scope.
    keep.restoreNow();
    f.line(__LINE__);
    CARTEL_1(CP("No Hay Contador En NUMEROS2.DBF: No Se Tomó Número!"));
    return 0;
  }
  f.line(__LINE__);
  RBLOQUEO2();
  const double n = wa.get("NUCOM").num() + 1;
  wa.put("NUCOM", Value::number(n));
  // The new number is committed before the lock is released, so the next till to take the lock
  // reads the updated NUCOM.
  wa.commit();
  wa.unlock();
  wa.close();
  return n;
}

bool ES_FERIADO(std::optional<tables::Date> d) {
  Frame f("ES_FERIADO");
  // Without an argument the working date from DATE1 is checked.
  const tables::Date day = d ? *d : DATE1();
  if (!glue::fileExists("feriados.dbf")) return false;
  glue::KeepAlias keep;
  f.line(__LINE__);
  if (!openOwn("feriados")) return false;
  tables::WorkArea& wa = ctx().areas().current();
  const int fecha = wa.fieldIndex("FECHA");
  if (fecha < 0) tables::fail("locate", wa.path(), "no existe el campo FECHA");
  bool found = false;
  Value v;
  for (wa.goTop(); !wa.eof() && !found; wa.skip()) {
    wa.get(fecha, v);
    // A FECHA that is not a date never matches; the loop stops at the first record holding the
    // day.
    found = v.isDate() && v.date() == day;
  }
  wa.close();
  return found;
}

std::string DOW3(tables::Date d) {
  static const char* kNames[] = {"DOM", "LUN", "MAR", "MIE", "JUE", "VIE", "SAB"};
  const int dow = tables::dayOfWeek(d);
  // kNames is indexed from dayOfWeek's 1 for Sunday to 7 for Saturday; any other value, such as
  // the empty date's, gives three blanks.
  return dow >= 1 && dow <= 7 ? kNames[dow - 1] : "   ";
}

int DOW4(tables::Date d) {
  const int dow = tables::dayOfWeek(d);
  if (dow == 0) return 0;
  // Sunday's 1 becomes 7 and the other days move down by one: Wednesday, 4, becomes 3.
  return dow == 1 ? 7 : dow - 1;
}

void REFRESCA() {
  Frame f("REFRESCA");
  tables::WorkArea& wa = ctx().areas().current();
  if (!wa.used()) return;
  const uint32_t at = wa.recno();
  // Moving two back and two forward rereads the neighbouring records; the final go(at) returns to
  // the exact record even near the top of the table, where the backward skip cannot go two
  // records.
  wa.skip(-2);
  wa.skip(2);
  wa.go(at);
}

bool EMPTY_CLA(int task) {
  Frame f("EMPTY_CLA");
  glue::KeepAlias keep;
  ctx().areas().select(0);
  f.line(__LINE__);
  // A failed open of acceso gives false with no record read.
  if (!glue::open("acceso", {}, tables::OpenMode::Default)) return false;
  tables::WorkArea& wa = ctx().areas().current();
  const int tarea = wa.fieldIndex("TAREA");
  if (tarea < 0) tables::fail("locate", wa.path(), "no existe el campo TAREA");
  // The loop ends on the first record of the task, or at end-of-table when the task has none.
  for (wa.goTop(); !wa.eof(); wa.skip())
    if (wa.get(tarea).num() == task) break;
  // A task without a record is at end-of-table, where PALABRA reads blank.
  const bool empty = trimmed(wa.get("PALABRA").str()).empty();
  wa.close();
  return empty;
}

void registerCounterRoutines(PosRegistry& r) {
  // Each entry gives the routine's name, its parameters with their types, the result type and the
  // handler that unpacks the call's arguments.
  r.add({"TOMANUM1", {{"nombre", 'C'}}, 'N', [](PosCall& c) {
           return Value::number(TOMANUM1(c.text(0)));
         }});
  r.add({"GET_NUM", {{"nombre", 'C'}}, 'N', [](PosCall& c) {
           return Value::number(GET_NUM(c.text(0)));
         }});
  r.add({"GET_UT", {}, 'N', [](PosCall&) { return Value::number(GET_UT()); }});
  r.add({"ES_FERIADO", {{"fecha", 'D', kOptional}}, 'L', [](PosCall& c) {
           std::optional<tables::Date> d;
           if (c.given(0)) d = c.date(0);
           return Value::logical(ES_FERIADO(d));
         }});
  r.add(
      {"DOW3", {{"fecha", 'D'}}, 'C', [](PosCall& c) { return Value::text(DOW3(c.date(0))); }, 3});
  r.add({"DOW4", {{"fecha", 'D'}}, 'N', [](PosCall& c) { return Value::number(DOW4(c.date(0))); }});
  r.add({"REFRESCA", {}, 'U', [](PosCall&) {
           REFRESCA();
           return Value();
         }});
  r.add({"EMPTY_CLA", {{"tarea", 'N'}}, 'L', [](PosCall& c) {
           return Value::logical(EMPTY_CLA(int(c.number(0))));
         }});
}

}  // namespace dazad
