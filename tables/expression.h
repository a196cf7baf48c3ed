// Compiled xBase expressions: index keys, FOR conditions, filters, relation
// keys, validity conditions and exclusion lists arrive as text and are
// compiled once, then evaluated per record with no allocation on the hot
// path. Also a way for a program to pass a condition it built in C++.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/error.h"
#include "tables/value.h"

namespace tables {

class Context;

// A text that does not compile, or an evaluation that fails (type mismatch,
// unknown name): names the expression and the 1-based position.
class ExpressionError : public RuntimeError {
 public:
  ExpressionError(std::string expr, int position, std::string detail);
  const std::string& expression() const { return expr_; }
  int position() const { return pos_; }

 private:
  std::string expr_;
  int pos_;
};

// What the value of an expression compiled against a FieldSource depends
// on, when that can be shown (Expression::recordReads).
struct RecordReads {
  std::vector<int> fields;  // 0-based fields of the FieldSource (may repeat)
  bool deleted = false;     // DELETED(): the record's deletion flag
  bool recno = false;       // RECNO(): the record's number
};

class Expression {
 public:
  virtual ~Expression() = default;
  // The text as given (what an index bag stores).
  const std::string& text() const { return text_; }
  // Result type known at compile time (U when it cannot be known).
  virtual Type type() const = 0;
  // Width of a text result known at compile time (the key length of an
  // index expression): str(x,7) gives 7, a C(14) field 14, a concatenation
  // the sum. Numbers and dates give 8 (their key width); 0 when unknown.
  virtual int width() const = 0;
  // Evaluates into `out` (reusing its storage).
  virtual void eval(Context& c, Value& out) const = 0;
  Value eval(Context& c) const {
    Value v;
    eval(c, v);
    return v;
  }
  // Evaluates a condition; a result that is not logical is an ExpressionError.
  bool test(Context& c) const;
  // When the expression is a field of a work area and nothing else (a bare
  // name, FIELD->X, ALIAS->X): true, with its area and 0-based index (area
  // 0 for a field of the FieldSource it was compiled against). The
  // index layer keys datetime fields from their stored bytes, because the
  // evaluator's dates carry no time of day.
  virtual bool fieldOf(int* area, int* field) const {
    (void)area;
    (void)field;
    return false;
  }
  // True when the value depends on nothing but the record of the
  // FieldSource the expression was compiled against: the fields it adds to
  // `reads` and, when flagged there, the record's deletion flag and number;
  // evaluated twice over the same such bytes it gives the same value or the
  // same error. False when that cannot be shown: a field of a work area, a
  // dynamic variable, a program routine, the clock, the state of an area, a
  // setting a program may change (SET EXACT for text comparisons, the date
  // format of DTOC/CTOD/TRANSFORM/PADx of a date), a memo field (its text
  // may change under the same block number), TYPE().
  virtual bool recordReads(RecordReads& reads) const {
    (void)reads;
    return false;
  }

 protected:
  explicit Expression(std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

using ExpressionPtr = std::shared_ptr<const Expression>;

// Limits on the texts accepted, so that a hostile or broken text read from a
// table cannot exhaust the stack or the memory.
constexpr int kMaxExpressionLength = 4096;  // bytes
constexpr int kMaxExpressionNesting = 64;   // parentheses, calls and unary operators
constexpr int kMaxTextResult = 65535;       // longest text a function may build

// Fields of a record held outside the work areas (a record kept in memory, a
// test double). An expression compiled against a source reads bare names and
// FIELD->X from it; ALIAS->X still reads work areas. The source must outlive
// the expression.
class FieldSource {
 public:
  struct Field {
    char type = 'C';  // C N F D L M
    int length = 0;
    int decimals = 0;
  };
  virtual ~FieldSource() = default;
  virtual int fieldIndex(std::string_view name) const = 0;  // any case; -1 when absent
  virtual Field field(int i) const = 0;
  virtual void get(int i, Value& out) const = 0;  // reuses out's storage
  virtual bool deleted() const { return false; }
  virtual uint32_t recno() const { return 0; }
};

// The language: numbers, texts in "", '' or [], .T. .F. .Y. .N.; + - * / %
// ** ^, unary - and +, = == != <> # < > <= >= $, .NOT. ! .AND. .OR.,
// parentheses; FIELD, ALIAS->FIELD, FIELD->X, M->X, MEMVAR->X; calls of the
// built-in functions (names in any case, abbreviated to four letters or
// more) and of the routines registered with Context::registerRoutine. With
// SET EXACT off, "=" between texts is true when the left one begins with the
// right one; "==" compares whole texts. A zero divisor gives 0. Nothing that
// runs a command, touches a file, changes a setting or expands a macro is
// offered.
//
// Compiles `text`. Names resolve against the fields of work area `homeArea`
// (0: the area selected now) first, then dynamic variables at evaluation
// time. Throws ExpressionError on a syntax error, an unknown function or a
// forbidden construct.
ExpressionPtr compileExpression(std::string_view text, Context& c, int homeArea = 0);
ExpressionPtr compileExpression(std::string_view text, Context& c, const FieldSource& fields);
// Bare names and FIELD->X from `fields`, the rest of the home record's area
// (EOF(), FOUND(), RECCOUNT(), ORDKEY() ...) from work area `homeArea`: how
// the index layer compiles keys that it evaluates over record images.
ExpressionPtr compileExpression(std::string_view text, Context& c, const FieldSource& fields,
                                int homeArea);

// A condition computed by program code; `text` is what it shows as.
ExpressionPtr makeCondition(std::string text, std::function<bool(Context&)> fn);

}  // namespace tables
