#include "toollib/field_fit.h"

#include <cmath>

#include "tables/xbase_text.h"

namespace dazad {

std::string fieldShape(const tables::FieldDef& f) {
  std::string s(1, f.type);
  if (f.type == 'C' || f.type == 'N' || f.type == 'F') {
    s += "(" + std::to_string(f.length);
    if (f.decimals > 0) s += "," + std::to_string(f.decimals);
    s += ")";
  }
  return s;
}

// The value as a log shows it: numbers at the field's decimals without
// leading blanks, texts as they are.
static std::string shown(const tables::FieldDef& f, const tables::Value& v) {
  if (v.isNumber()) {
    if (!std::isfinite(v.num())) return "?";
    return std::string(tables::ltrim(tables::str(v.num(), 40, f.decimals)));
  }
  if (v.isText()) return "\"" + v.str() + "\"";
  if (v.isDate()) return tables::dtos(v.date());
  if (v.isLogical()) return v.log() ? ".T." : ".F.";
  return "?";
}

// True when `n` certainly fits `length` characters with `decimals`: its
// integer part has fewer digits than the room left by the sign, the point
// and the decimals, with a digit to spare for rounding up. Spares the text
// formatting for the everyday value (the checks run for every field of
// every record).
static bool clearlyFits(double n, int length, int decimals) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                      1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  int room = length - (decimals > 0 ? decimals + 1 : 0) - 1;  // a place kept for the sign
  if (room < 1) return false;
  if (room > 18) room = 18;
  return std::fabs(n) < kPow10[room - 1];
}

std::string misfit(const tables::FieldDef& f, const tables::Value& v) {
  if (v.isNil()) return {};
  auto refuse = [&](const std::string& why) {
    return f.name + " " + fieldShape(f) + " " + why + " " + shown(f, v);
  };
  switch (f.type) {
    case 'C':
    case 'M':
      return v.isText() ? std::string() : refuse("no es de texto:");
    case 'N':
    case 'F':
      if (!v.isNumber()) return refuse(tables::CP("no es de número:"));
      // The whole value at the field's decimals must fit its width: STR()
      // in the field's width would drop decimals (a cent lost) or show
      // asterisks instead.
      if (!std::isfinite(v.num())) return refuse("no admite");
      if (clearlyFits(v.num(), f.length, f.decimals)) return {};
      if (tables::ltrim(tables::str(v.num(), 60, f.decimals)).size() > size_t(f.length))
        return refuse("no admite");
      return {};
    case 'D':
    case 'T':
      return v.isDate() ? std::string() : refuse("no es de fecha:");
    case 'L':
      return v.isLogical() ? std::string() : refuse(tables::CP("no es lógico:"));
    case 'I': {
      if (!v.isNumber()) return refuse(tables::CP("no es de número:"));
      double r = std::round(v.num());
      return r >= -2147483648.0 && r <= 2147483647.0 ? std::string() : refuse("no admite");
    }
    case 'Y':
      if (!v.isNumber()) return refuse(tables::CP("no es de número:"));
      return std::fabs(std::round(v.num() * 10000.0)) < 9.2e18 ? std::string()
                                                               : refuse("no admite");
    case 'B':
      return v.isNumber() ? std::string() : refuse(tables::CP("no es de número:"));
    default:
      return refuse("no se puede escribir:");
  }
}

}  // namespace dazad
