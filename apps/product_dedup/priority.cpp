/*
 * Works out a one-character priority for the current product record and serves it, with a PAMI
 * membership test, as the routines IMPORTA and ESTA_EN_PAMI. source puts the record in class A, D
 * or P. digit starts from that class's position in the Settings order and drops it to 0 when a lab
 * list, the stock-or-sales rule, the drug rule or PAMI membership matches. Priority caches field
 * indexes per work area and path, and loadPami can copy the PAMI tag's keys into a set so later
 * checks skip the seek. Both routines share one Priority and read the PRODUCTO area, or else the
 * current one.
 */
#include "apps/product_dedup/priority.h"

#include <cstdio>

#include "tables/cdx_bag.h"
#include "tables/cdx_file.h"
#include "tables/cdx_tag.h"
#include "tables/error.h"
#include "tables/xbase_text.h"
#include "toollib/startup.h"

namespace tolbanex {

using tables::Value;
using tables::WorkArea;

// Positions start at 1 so that 0 is left for a class missing from the order: with order "PDA", 'D'
// gives 2 and an absent class gives 0.
int Settings::position(char source) const {
  size_t at = order.find(source);
  return at == std::string::npos ? 0 : int(at) + 1;
}

bool acceptedOrder(std::string_view order) {
  return !order.empty() && kOrders.find(order) != std::string_view::npos;
}

Settings fromParameters(const std::vector<std::string>& args) {
  Settings s;
  // A missing parameter reads as empty text, so with no arguments stockRule is true and notocar is
  // false.
  auto upper = [&](size_t i) { return i < args.size() ? tables::upperCp850(args[i]) : ""; };
  s.stockRule = !upper(0).starts_with("STK");
  s.notocar = upper(1).starts_with("NOTOCAR");
  return s;
}

const std::vector<std::string>& numericFields() {
  static const std::vector<std::string> f = {"CODIGO",     "CODIGO2", "CODVAR", "ST_REAL",
                                             "VENTAS_MES", "ANT_1",   "ANT_2",  "ANT_3",
                                             "ANT_4",      "ANT_5",   "ANT_6",  "FORMA"};
  return f;
}

const std::vector<std::string>& textFields() {
  static const std::vector<std::string> f = {"CODPROD", "DESCRIP", "POTENCIA", "CODVARX"};
  return f;
}

const Priority::Fields& Priority::fields(WorkArea& wa) {
  // The cached indexes are reused only for the same work area at the same path. A missing field is
  // reported through tables::fail under IMPORTA.
  if (&wa == boundArea_ && wa.path() == boundPath_) return f_;
  auto need = [&](const char* name) {
    int i = wa.fieldIndex(name);
    if (i < 0) tables::fail("IMPORTA", wa.path(), std::string("falta el campo ") + name);
    return i;
  };
  f_.codigo = need("CODIGO");
  f_.codigo2 = need("CODIGO2");
  f_.potencia = need("POTENCIA");
  f_.labora = need("LABORA");
  f_.stReal = need("ST_REAL");
  f_.ventasMes = need("VENTAS_MES");
  f_.forma = need("FORMA");
  for (int k = 0; k < 6; ++k) f_.ant[k] = need(("ANT_" + std::to_string(k + 1)).c_str());
  boundArea_ = &wa;
  boundPath_ = wa.path();
  return f_;
}

namespace {

double number(WorkArea& wa, int i) { return tables::val(wa.raw(i)); }

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

}  // namespace

char Priority::source(WorkArea& wa) {
  const Fields& f = fields(wa);
  const double codigo = number(wa, f.codigo), codigo2 = number(wa, f.codigo2);
  // CODIGO 12 with CODIGO2 69999 gives 'A'. CODIGO2 70000 or 0 falls through to the next test.
  if (codigo2 > 0 && codigo2 < 70000 && codigo > 0) return 'A';
  // A nonzero CODIGO whose POTENCIA holds any of these words anywhere gives 'D'. Every other
  // record gives 'P'.
  if (codigo != 0) {
    std::string_view pot = wa.raw(f.potencia);
    for (const char* w : {"DDS", "ASO", "SUI", "PERFOX", "ACO", "DIS"})
      if (contains(pot, w)) return 'D';
  }
  return 'P';
}

// ST_REAL above 0, or VENTAS_MES + ANT_1..ANT_6 above 0, summed exactly.
bool Priority::hasStockOrSales(WorkArea& wa, const Fields& f) {
  // Decimal units keep the sum exact rather than floating point.
  if (wa.decimal(f.stReal).units > 0) return true;
  tables::Decimal sum = wa.decimal(f.ventasMes);
  for (int i : f.ant) sum = sum + wa.decimal(i);
  return sum.units > 0;
}

// LABORA read as a number and written as 4 digits with leading zeros
// (STR_0) occurs in the list.
bool Priority::labIn(WorkArea& wa, const Fields& f, const std::string& list) {
  if (list.empty()) return false;
  double lab = number(wa, f.labora);
  char b[16];
  // Whole values from 0 to 9999 are formatted here, so LABORA 37 becomes "0037". Any other value
  // goes through STR_0.
  if (lab >= 0 && lab <= 9999 && lab == double(long(lab))) {
    std::snprintf(b, sizeof b, "%04ld", long(lab));
    return list.find(b) != std::string::npos;
  }
  return list.find(dazad::STR_0(lab, 4)) != std::string::npos;
}

bool Priority::inPami(WorkArea& wa, WorkArea& pami) {
  const Fields& f = fields(wa);
  double forma = number(wa, f.forma);
  // These FORMA values count as PAMI without any lookup.
  if (forma == 55 || forma == 56 || forma == 57 || forma == 18) return true;
  // CODIGO becomes 7-wide text with no decimals, the key form loadPami requires.
  std::string code = tables::str(number(wa, f.codigo), 7, 0);
  if (pamiLoaded_) return pami_.count(code) != 0;
  return pami.seek(Value::text(code), false);
}

void Priority::loadPami(WorkArea& pami) {
  pamiLoaded_ = false;
  pami_.clear();
  auto* o = dynamic_cast<tables::CdxOrder*>(pami.controllingOrder());
  // The set is loaded only for a CDX character tag with 7-byte keys. Otherwise pamiLoaded_ stays
  // false and inPami seeks instead.
  if (!o || o->keyType() != 'C' || o->keyLength() != 7 || pami.bagCount() == 0) return;
  tables::CdxBag* bag = nullptr;
  // The bag is the one whose order is the controlling order itself, matched by address.
  for (int i = 0; i < pami.bagCount() && !bag; ++i) {
    auto* b = dynamic_cast<tables::CdxBag*>(&pami.bag(i));
    for (int t = 0; b && t < b->orderCount(); ++t)
      if (&b->cdxOrder(t) == o) bag = b;
  }
  if (!bag) return;
  tables::cdx::Tag tag(bag->file(), o->headerOffset(), o->name(), o->storedType());
  tables::cdx::File::Section section(bag->file(), false);
  tables::cdx::Cursor cur;
  // Every key of the tag goes into the set, read inside an open section of the bag file.
  for (bool ok = tag.first(cur); ok; ok = tag.next(cur)) pami_.insert(tag.entry(cur).key);
  pamiLoaded_ = true;
}

tables::WorkArea& pamiArea(tables::Context& c) {
  WorkArea* pami = c.areas().byAlias("PAMI");
  if (!pami) tables::fail("ESTA_EN_PAMI", "PAMI", tables::CP("la tabla PAMI no está abierta"));
  return *pami;
}

char Priority::digit(tables::Context& c, WorkArea& wa) {
  const Fields& f = fields(wa);
  const char src = source(wa);
  int d = s_.position(src);
  // The cheap tests first; any one of them gives 0.
  switch (src) {
    case 'A':
      if (labIn(wa, f, s_.labsA) || (s_.stockRule && hasStockOrSales(wa, f))) {
        d = 0;
      } else if (s_.pamiRule() && inPami(wa, pamiArea(c))) {
        d = 0;
      }
      break;
    case 'D':
      if (labIn(wa, f, s_.labsD) || (s_.stockRule && hasStockOrSales(wa, f)) ||
          (!s_.drgPri.empty() && contains(wa.raw(f.potencia), s_.drgPri)))
        d = 0;
      break;
    default:
      if (labIn(wa, f, s_.labsP) || (s_.stockRule && hasStockOrSales(wa, f))) d = 0;
      break;
  }
  // A position above 9 comes out as '*'.
  return d >= 0 && d <= 9 ? char('0' + d) : '*';
}

WorkArea& productArea(tables::Context& c) {
  WorkArea* wa = c.areas().byAlias("PRODUCTO");
  // When no PRODUCTO alias is open, the current area is used.
  return wa ? *wa : c.areas().current();
}

void registerRoutines(tables::Context& c, std::shared_ptr<Priority> p) {
  c.registerRoutine(
      "IMPORTA",
      [p](tables::Context& cx, tables::RoutineCall&) {
        return Value::text(std::string(1, p->digit(cx, productArea(cx))));
      },
      tables::RoutineShape{tables::Type::C, 1});
  c.registerRoutine(
      "ESTA_EN_PAMI",
      [p](tables::Context& cx, tables::RoutineCall&) {
        return Value::logical(p->inPami(productArea(cx), pamiArea(cx)));
      },
      tables::RoutineShape{tables::Type::L, 0});
}

}  // namespace tolbanex
