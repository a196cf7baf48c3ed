// Compiled xBase expressions: index keys, FOR conditions, filters, relation
// keys, validity conditions and exclusion lists arrive as text and are
// compiled once, then evaluated per record with no allocation on the hot
// path. Also a way for a program to pass a condition it built in C++.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

 protected:
  explicit Expression(std::string text) : text_(std::move(text)) {}

 private:
  std::string text_;
};

using ExpressionPtr = std::shared_ptr<const Expression>;

// Compiles `text`. Names resolve against the fields of work area `homeArea`
// (0: the area selected now) first, then dynamic variables at evaluation
// time. Throws ExpressionError on a syntax error, an unknown function or a
// forbidden construct.
ExpressionPtr compileExpression(std::string_view text, Context& c, int homeArea = 0);

// A condition computed by program code; `text` is what it shows as.
ExpressionPtr makeCondition(std::string text, std::function<bool(Context&)> fn);

}  // namespace tables
