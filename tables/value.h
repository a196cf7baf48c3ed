// A value of the xBase world: text (CP850 bytes), number, date, logical, or
// nothing. Fields, dynamic variables, expression results and routine
// arguments all travel as Value.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tables {

enum class Type : uint8_t { U, C, N, D, L };  // U = undefined / NIL

// Dates are Julian day numbers; 0 is the empty date, which sorts before
// every real date.
using Date = int32_t;
constexpr Date kEmptyDate = 0;

// The type's name in messages (CP850, like every text of the run-time
// error report): "carácter", "numérico", "fecha", "lógico".
inline const char* typeName(Type t) {
  switch (t) {
    case Type::C:
      return "car\xA0"
             "cter";
    case Type::N:
      return "num\x82rico";
    case Type::D:
      return "fecha";
    case Type::L:
      return "l\xA2gico";
    default:
      return "indefinido";
  }
}

class Value {
 public:
  Value() = default;
  static Value text(std::string s) {
    Value v;
    v.type_ = Type::C;
    v.s_ = std::move(s);
    return v;
  }
  static Value text(std::string_view s) { return text(std::string(s)); }
  static Value text(const char* s) { return text(std::string(s)); }
  static Value number(double n) {
    Value v;
    v.type_ = Type::N;
    v.n_ = n;
    return v;
  }
  static Value date(Date d) {
    Value v;
    v.type_ = Type::D;
    v.d_ = d;
    return v;
  }
  static Value logical(bool b) {
    Value v;
    v.type_ = Type::L;
    v.l_ = b;
    return v;
  }

  Type type() const { return type_; }
  bool isText() const { return type_ == Type::C; }
  bool isNumber() const { return type_ == Type::N; }
  bool isDate() const { return type_ == Type::D; }
  bool isLogical() const { return type_ == Type::L; }
  bool isNil() const { return type_ == Type::U; }

  // Accessors assume the type; callers check type() first.
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }
  double num() const { return n_; }
  Date date() const { return d_; }
  bool log() const { return l_; }

  void setText(std::string_view s) {
    type_ = Type::C;
    s_.assign(s);
  }
  void setNumber(double n) {
    type_ = Type::N;
    n_ = n;
  }
  void setDate(Date d) {
    type_ = Type::D;
    d_ = d;
  }
  void setLogical(bool b) {
    type_ = Type::L;
    l_ = b;
  }

  // Type letter as the TYPE() function shows it: C N D L U.
  char typeLetter() const {
    switch (type_) {
      case Type::C:
        return 'C';
      case Type::N:
        return 'N';
      case Type::D:
        return 'D';
      case Type::L:
        return 'L';
      default:
        return 'U';
    }
  }

 private:
  Type type_ = Type::U;
  bool l_ = false;
  Date d_ = kEmptyDate;
  double n_ = 0;
  std::string s_;
};

}  // namespace tables
