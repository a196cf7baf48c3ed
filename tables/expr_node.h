// The compiled form of an expression: a tree of nodes, each knowing its
// result type and text width before any record is read, each evaluating into
// a Value the caller owns so that storage is reused from record to record.
// Internal to the evaluator (tables/expr_*.cpp).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/context.h"
#include "tables/expression.h"
#include "tables/value.h"

namespace tables::expr {

// A failure while evaluating: the position (1-based) in the text and why.
// The expression turns it into an ExpressionError that names the text.
struct Fault {
  int pos;
  std::string detail;
};
[[noreturn]] void fault(int pos, std::string detail);

struct Node {
  Type type = Type::U;  // U: known only when evaluated
  int width = 0;        // text width when known; 8 for numbers and dates, 1 for logicals
  int numLen = -1;      // numbers: field width and decimals when they come from a field
  int numDec = -1;
  int pos = 1;
  virtual ~Node() = default;
  virtual void eval(Context& c, Value& out) const = 0;
  // Appends a text result to `dst` (a part of a concatenation); `tmp` is
  // storage the caller lends. Nodes that can format straight into `dst`
  // override it.
  virtual void appendText(Context& c, std::string& dst, Value& tmp) const;
  // A literal: its value does not depend on the record or the context.
  virtual const Value* constant() const { return nullptr; }
  // See Expression::recordReads: false (the default) unless the node and
  // every node under it depend only on the record of the FieldSource.
  virtual bool reads(RecordReads& r) const {
    (void)r;
    return false;
  }
  // A field of a work area: true with its area and index.
  virtual bool fieldRef(int* area, int* field) const {
    (void)area;
    (void)field;
    return false;
  }
};
using NodePtr = std::unique_ptr<Node>;

// A value a node keeps between evaluations so that the hot path reuses its
// storage. A re-entrant evaluation of the same node (a routine evaluating the
// expression that called it) gets a fresh value instead.
class Scratch {
 public:
  class Use {
   public:
    explicit Use(const Scratch& s) : s_(s.busy_ ? nullptr : &s) {
      if (s_) s_->busy_ = true;
    }
    ~Use() {
      if (s_) s_->busy_ = false;
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Value& operator*() { return s_ ? s_->v_ : local_; }

   private:
    const Scratch* s_;
    Value local_;
  };

 private:
  mutable Value v_;
  mutable bool busy_ = false;
};

// Several scratch values at once (the arguments of a call).
class ScratchArgs {
 public:
  explicit ScratchArgs(size_t n) : v_(n) {}
  class Use {
   public:
    explicit Use(const ScratchArgs& s) : s_(s.busy_ ? nullptr : &s) {
      if (s_)
        s_->busy_ = true;
      else
        local_.resize(s.v_.size());
    }
    ~Use() {
      if (s_) s_->busy_ = false;
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    std::vector<Value>& values() { return s_ ? s_->v_ : local_; }

   private:
    const ScratchArgs* s_;
    std::vector<Value> local_;
  };

 private:
  mutable std::vector<Value> v_;
  mutable bool busy_ = false;
};

// ---- helpers shared by the operator and function nodes ----

// STR() into `out` (or appended to it) without allocating on the common path.
void formatStr(double n, int width, int decimals, std::string& out);
void appendStr(double n, int width, int decimals, std::string& out);
// How text and = compare: <0, 0, >0. `exact` is SET EXACT (see the
// comparison rules in expr_ops.cpp).
int compareText(std::string_view a, std::string_view b, bool exact);
// TRANSFORM(value, picture).
void transform(const Value& v, std::string_view picture, const DateStyle& ds, std::string& out);
// Width of TRANSFORM's result for a picture known at compile time (0: unknown).
int transformWidth(std::string_view picture, Type valueType);
// A number as the text functions show it when given one (PADL(123,6)).
std::string numberText(double n);

// ---- the function table (expr_functions.cpp) ----

struct CompileEnv;  // expr_parser.cpp

// Builds the node for a call of a function the evaluator offers; nullptr
// when `name` (upper case, possibly abbreviated to four letters or more) is
// not one of them.
NodePtr makeBuiltinCall(const std::string& name, std::vector<NodePtr>& args, int pos,
                        CompileEnv& env);
// True for names of functions that must never run from a text read from a
// table (commands, files, settings, macro expansion).
bool isForbiddenFunction(const std::string& name);

// What names resolve against while compiling.
struct CompileEnv {
  Context& c;
  int homeArea = 0;                  // area whose fields bare names mean (0: none in use)
  const FieldSource* src = nullptr;  // or these fields instead
  bool sawRoutine = false;           // the text calls a program routine
  int depth = 0;                     // nesting reached, against kMaxExpressionNesting
};

// Compiles a (sub)expression text into a tree; throws ExpressionError
// naming `text` and the position.
NodePtr compileTree(std::string_view text, CompileEnv& env);

}  // namespace tables::expr
