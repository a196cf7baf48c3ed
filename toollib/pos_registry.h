// The point-of-sale routines of the library as a host program reaches them.
// No utility calls them: the point-of-sale program does, and so does the
// stand-in host `poshost` (tools/poshost), which runs one routine, evaluates
// expressions that call them and opens a one-field form with their keys.
//
// Each group of routines describes its routines once: name, parameters
// (type, optional, by reference), result, and the C++ that runs it. The
// registry turns every description into a program routine of the context
// (so expressions, validity conditions and index keys can call it) whose
// arguments are checked against the description before the routine runs: a
// missing argument or one of the wrong type is a run-time error naming the
// routine and the argument, never a guess.
//
// Adding a group (one line per group):
//   1. In the group's source, say toollib/counters.cpp, write its
//      registration function:
//
//        void registerCounterRoutines(PosRegistry& r) {
//          r.add({"TOMANUM1", {{"nombre", 'C'}}, 'N',
//                 [](PosCall& c) { return Value::number(TOMANUM1(c.text(0))); }});
//          r.add({"TOMARSEC", {{"fila", 'N'}, {"col", 'N'}, {"largo", 'N'},
//                              {"tecla", 'N', kRequired, kByRef}, {"inicio", 'C', kOptional}},
//                 'C', [](PosCall& c) {
//                   int key = int(c.number(3));
//                   std::string s = TOMARSEC(..., key, ...);
//                   c.setRef(3, Value::number(key));  // written back to the variable
//                   return Value::text(s);
//                 }});
//          r.hostValue("TOPEMAX", Value::number(0));   // a value the host creates
//          r.bindKey(console::key::kF12, "MIRA_MEMO");  // bound in the host's forms
//        }
//
//   2. Declare it below and add one line to posGroups() in pos_registry.cpp:
//        {"counters", registerCounterRoutines},
//
// A parameter passed by reference arrives as the value of the variable the
// caller named, and its name (PosCall::refName); PosCall::setRef writes the
// variable. From an expression the caller names it as a plain variable
// (TOMARSEC(9,52,5,KEY)); poshost takes it as @KEY.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/context.h"
#include "tables/value.h"
#include "tables/xbase_text.h"

namespace dazad {

inline constexpr bool kRequired = false;
inline constexpr bool kOptional = true;
inline constexpr bool kByRef = true;

struct PosParam {
  std::string name;       // as the documentation names it (shown in errors)
  char type = 'U';        // 'C' 'N' 'D' 'L', or 'U' any type
  bool optional = false;  // may be left out (trailing) or given as NIL
  bool byRef = false;     // a variable the routine may write back
};

// One call of a routine: its evaluated arguments, already checked against
// the description.
class PosCall {
 public:
  PosCall(tables::Context& c, std::vector<tables::Value>& args,
          const std::vector<std::string>& refs)
      : c_(c), args_(args), refs_(refs) {}
  tables::Context& context() { return c_; }
  size_t count() const { return args_.size(); }
  // Present and not NIL.
  bool given(size_t i) const { return i < args_.size() && !args_[i].isNil(); }
  const tables::Value& arg(size_t i) const;
  std::string text(size_t i, std::string_view dflt = {}) const;
  double number(size_t i, double dflt = 0) const;
  // A number as an exact amount of `scale` decimals (money never passes
  // through binary floating point when it can be helped).
  tables::Decimal decimal(size_t i, int scale) const;
  tables::Date date(size_t i, tables::Date dflt = tables::kEmptyDate) const;
  bool logical(size_t i, bool dflt = false) const;
  // The variable the caller passed by reference for argument i ("" when it
  // passed a value); setRef assigns it (nothing when there is none).
  std::string refName(size_t i) const;
  void setRef(size_t i, const tables::Value& v);

 private:
  tables::Context& c_;
  std::vector<tables::Value>& args_;
  const std::vector<std::string>& refs_;
};

struct PosRoutine {
  std::string name;  // upper case
  std::vector<PosParam> params;
  char result = 'U';  // 'C' 'N' 'D' 'L', or 'U' (nothing of use, or any)
  std::function<tables::Value(PosCall&)> fn;
  int width = 0;          // width of a text result, when always the same
  bool variadic = false;  // further arguments of the last parameter's type
};

struct PosKeyBinding {
  int key;
  std::string routine;
};

class PosRegistry {
 public:
  void add(PosRoutine r);
  // A value the host creates (as a public variable) before any routine
  // runs, unless it exists already.
  void hostValue(std::string_view name, tables::Value initial);
  // A key the host binds, in its forms, to a routine of the registry.
  void bindKey(int key, std::string_view routine);

  const PosRoutine* find(std::string_view name) const;
  const std::vector<PosRoutine>& routines() const { return routines_; }
  const std::vector<std::pair<std::string, tables::Value>>& hostValues() const { return values_; }
  const std::vector<PosKeyBinding>& keys() const { return keys_; }

 private:
  std::vector<PosRoutine> routines_;
  std::vector<std::pair<std::string, tables::Value>> values_;
  std::vector<PosKeyBinding> keys_;
};

// ---- The groups ------------------------------------------------------------------
void registerPaymentRoutines(PosRegistry& r);       // toollib/payments.cpp
void registerArchiveRoutines(PosRegistry& r);       // toollib/archives.cpp
void registerToolMenuRoutines(PosRegistry& r);      // toollib/tool_menu.cpp
void registerCounterRoutines(PosRegistry& r);       // toollib/counters.cpp
void registerCustomerRoutines(PosRegistry& r);      // toollib/customers.cpp
void registerCustomerFormRoutines(PosRegistry& r);  // toollib/customer_forms.cpp
void registerTraceabilityRoutines(PosRegistry& r);  // toollib/traceability.cpp
void registerCoverageRoutines(PosRegistry& r);      // toollib/coverage.cpp
void registerProductPanelRoutines(PosRegistry& r);  // toollib/product_panel.cpp
void registerLookupRoutines(PosRegistry& r);        // toollib/lookups.cpp

struct PosGroup {
  const char* name;
  void (*add)(PosRegistry&);
};
// Every group, in registration order.
const std::vector<PosGroup>& posGroups();
// The registry of every group, built once.
const PosRegistry& posRegistry();

// Registers every routine of the registry as a program routine of `c`
// (arguments checked), together with the library routines expressions may
// call (OK_VENDE, STR_0, PUEDE). Creates the host values that do not exist
// yet. Calling it again changes nothing.
void registerPosRoutines(tables::Context& c);

// Checks `args` against the routine's description: "" when they fit,
// otherwise why not (CP850), naming the argument.
std::string checkPosArguments(const PosRoutine& r, const std::vector<tables::Value>& args);

// ---- Values as a host writes and shows them ---------------------------------------
// "n:12.5" a number, "d:20240315" a date (d: alone the empty date),
// "l:T"/"l:F" a logical, "c:..." a text spelled out, anything else a text.
// Empty optional and `why` filled when the text names a number, date or
// logical that is not one.
std::optional<tables::Value> parseHostValue(std::string_view text, std::string* why = nullptr);
// Text right-trimmed; numbers without leading blanks, integers without
// decimals, others with the decimals they need (at most 10); logicals
// ".T."/".F."; dates YYYYMMDD (the empty date as nothing); NIL as "NIL".
std::string formatHostValue(const tables::Value& v);

}  // namespace dazad
