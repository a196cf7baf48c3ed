// Compiled expressions: the public face of the evaluator. (Conditions built
// by program code and Expression::test are in expression_support.cpp.)
#include "tables/expression.h"

#include "tables/context.h"
#include "tables/expr_node.h"
#include "tables/work_area.h"

namespace tables {

namespace {

// Builds the message text handed to RuntimeError as the detail followed by the position; the
// position is also kept apart so position() can return it.
std::string describe(int pos, const std::string& detail) {
  return detail + CP(" en la posición ") + std::to_string(pos);
}

// Every compile-time answer (type, width, fieldOf, recordReads) is delegated to the root node, so
// the header's promises rest on those node methods.
class CompiledExpression : public Expression {
 public:
  CompiledExpression(std::string text, expr::NodePtr root)
      : Expression(std::move(text)), root_(std::move(root)) {}
  Type type() const override { return root_->type; }
  int width() const override { return root_->width; }
  bool fieldOf(int* area, int* field) const override { return root_->fieldRef(area, field); }
  bool recordReads(RecordReads& reads) const override { return root_->reads(reads); }
  void eval(Context& c, Value& out) const override {
    try {
      root_->eval(c, out);
    } catch (const expr::Fault& f) {
      // An expr::Fault raised anywhere in the tree reaches callers only as an ExpressionError
      // carrying the whole text and the fault's position.
      throw ExpressionError(text(), f.pos, f.detail);
    }
  }

 private:
  expr::NodePtr root_;
};

// Shared tail of the three overloads: compileTree throws on bad text before any object is built,
// and the text is copied so the expression does not depend on the caller's string_view.
ExpressionPtr compileWith(std::string_view text, expr::CompileEnv& env) {
  expr::NodePtr root = expr::compileTree(text, env);
  return std::make_shared<CompiledExpression>(std::string(text), std::move(root));
}

}  // namespace

ExpressionError::ExpressionError(std::string expr, int position, std::string detail)
    : RuntimeError("expression", expr, describe(position, detail)),
      expr_(std::move(expr)),
      pos_(position) {}

ExpressionPtr compileExpression(std::string_view text, Context& c, int homeArea) {
  expr::CompileEnv env{c};
  // Zero or a negative number means the area selected now; e.g. homeArea 0 with area 3 selected
  // and in use gives env.homeArea 3.
  int area = homeArea > 0 ? homeArea : c.areas().selected();
  // An area outside 1..kAreas or one not in use leaves env.homeArea as CompileEnv sets it.
  if (area >= 1 && area <= WorkAreaSet::kAreas && c.areas().area(area).used()) env.homeArea = area;
  return compileWith(text, env);
}

ExpressionPtr compileExpression(std::string_view text, Context& c, const FieldSource& fields) {
  expr::CompileEnv env{c};
  env.src = &fields;
  return compileWith(text, env);
}

ExpressionPtr compileExpression(std::string_view text, Context& c, const FieldSource& fields,
                                int homeArea) {
  expr::CompileEnv env{c};
  env.src = &fields;
  // Unlike the first overload, 0 here does not fall back to the selected area: it is out of range
  // and leaves env.homeArea untouched.
  if (homeArea >= 1 && homeArea <= WorkAreaSet::kAreas && c.areas().area(homeArea).used())
    env.homeArea = homeArea;
  return compileWith(text, env);
}

}  // namespace tables
