/*
 * Holds one record in memory for evaluator tests. add appends a field descriptor and its value at
 * the same index, and fieldIndex finds a name by upper-casing it. show renders a value as a type
 * letter, a colon and its text, and fillSample loads the record the expression cases read.
 */
#include "tests/tables/expr_support.h"

#include <cstdio>

namespace exprtest {

// fields_ and values_ grow together, so the returned index (size minus one) serves both field()
// and get(). Only the searched name is upper-cased, so names must be added in upper case to be
// found. A duplicate name is stored again, but fieldIndex returns only the first.
int MemRecord::add(std::string name, char type, int len, int dec, tables::Value v) {
  fields_.push_back({std::move(name), {type, len, dec}});
  values_.push_back(std::move(v));
  return int(values_.size()) - 1;
}

int MemRecord::fieldIndex(std::string_view name) const {
  std::string up = tables::upperAscii(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].first == up) return int(i);
  return -1;
}

std::string show(const tables::Value& v) {
  switch (v.type()) {
    case tables::Type::C:
      return "C:" + v.str();
    case tables::Type::N: {
      char buf[64];
      // %.10g drops trailing zeros, so 1234 shows as N:1234 and 2.675 as N:2.675.
      std::snprintf(buf, sizeof buf, "N:%.10g", v.num());
      return buf;
    }
    case tables::Type::D:
      return "D:" + tables::dtos(v.date());
    case tables::Type::L:
      return v.log() ? "L:T" : "L:F";
    default:
      return "U:";
  }
}

// The product/voucher-shaped record most case tables use.
void fillSample(MemRecord& r) {
  using tables::Value;
  r.add("CODIGO", 'N', 7, 0, Value::number(1234));
  r.add("CODVAR", 'N', 13, 0, Value::number(7790001234567.0));
  r.add("COMPTE", 'C', 2, 0, Value::text("TK"));
  r.add("NUMERO", 'N', 6, 0, Value::number(42));
  r.add("DEPTO", 'N', 4, 0, Value::number(12));
  r.add("FECHA", 'D', 8, 0, Value::date(tables::makeDate(2024, 1, 15)));
  r.add("VENCE", 'D', 8, 0, Value::date(tables::kEmptyDate));
  r.add("CLIENTE", 'C', 6, 0, Value::text("000123"));
  r.add("LABORA", 'C', 4, 0, Value::text("12  "));
  r.add("PREFIJO", 'C', 1, 0, Value::text("F"));
  r.add("FACILITY", 'C', 10, 0, Value::text("audio     "));
  r.add("DESCRIP", 'C', 20, 0, Value::text("ASPIRINA 500 X 20   "));
  r.add("PREC_VTA", 'N', 10, 2, Value::number(2.675));
  r.add("ACTIVO", 'L', 1, 0, Value::logical(true));
}

}  // namespace exprtest
