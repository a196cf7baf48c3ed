// Conditions built by program code, and the logical test every expression
// offers.
#include "tables/context.h"
#include "tables/expression.h"

namespace tables {

namespace {

// Always logical with width 1; fieldOf and recordReads keep the base's false, since the function
// may read anything.
class Condition : public Expression {
 public:
  Condition(std::string text, std::function<bool(Context&)> fn)
      : Expression(std::move(text)), fn_(std::move(fn)) {}
  Type type() const override { return Type::L; }
  int width() const override { return 1; }
  void eval(Context& c, Value& out) const override { out.setLogical(fn_(c)); }

 private:
  std::function<bool(Context&)> fn_;
};

}  // namespace

bool Expression::test(Context& c) const {
  Value v;
  eval(c, v);
  // A non-logical result has no place in the text to point at, so position 1 is reported.
  if (!v.isLogical()) throw ExpressionError(text(), 1, CP("la condición no da un valor lógico"));
  return v.log();
}

ExpressionPtr makeCondition(std::string text, std::function<bool(Context&)> fn) {
  return std::make_shared<Condition>(std::move(text), std::move(fn));
}

}  // namespace tables
