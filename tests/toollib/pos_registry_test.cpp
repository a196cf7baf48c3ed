// The registry of the point-of-sale routines: arguments checked against each
// description before a routine runs, variables passed by reference written
// back, every group's routines callable from expressions, and the values a
// host writes on its command line.
#include "toollib/pos_registry.h"

#include <gtest/gtest.h>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/expression.h"

namespace {

using dazad::PosParam;
using dazad::PosRoutine;
using tables::Value;

TEST(PosRegistry, ArgumentsAreCheckedAgainstTheDescription) {
  // Each parameter is a name, a type letter and whether it may be left out; 'U' accepts any type,
  // and the routine itself returns 'U'.
  PosRoutine r{"PRUEBA",
               {{"texto", 'C'}, {"numero", 'N', dazad::kOptional}, {"cualquiera", 'U', true}},
               'U',
               nullptr};
  struct Case {
    std::vector<Value> args;
    std::string why;  // "" accepted, else part of the refusal
  };
  // A required argument that is missing or NIL is refused as missing, a wrong type by its letter's
  // word, and one argument too many by the count. An optional one may be NIL.
  const std::vector<Case> cases = {
      {{Value::text("a")}, ""},
      {{Value::text("a"), Value::number(1)}, ""},
      {{Value::text("a"), Value(), Value::date(5)}, ""},  // NIL for an optional one
      {{}, "falta el argumento 1 (texto)"},
      {{Value()}, "falta el argumento 1 (texto)"},
      {{Value::number(1)}, "el argumento 1 (texto) debe ser car"},
      {{Value::text("a"), Value::text("1")}, "el argumento 2 (numero) debe ser num"},
      {{Value::text("a"), Value::number(1), Value::logical(true), Value::text("x")},
       "a lo sumo 3 argumento(s) y llegaron 4"},
  };
  for (const Case& c : cases) {
    std::string why = dazad::checkPosArguments(r, c.args);
    // Refusals are matched as parts, since the message may say more than the expected words.
    if (c.why.empty())
      EXPECT_EQ(why, "");
    else
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // Further arguments of a variadic routine take the last parameter's type.
  PosRoutine v{"RUN2", {{"programa", 'C'}, {"argumento", 'C', dazad::kOptional}}, 'L', nullptr, 0,
               true};
  // In "RUN2" the third argument is checked as 'C', the type of the last parameter, so a number
  // there is refused as "argumento 3".
  EXPECT_EQ(dazad::checkPosArguments(v, {Value::text("a"), Value::text("b"), Value::text("c")}),
            "");
  EXPECT_NE(dazad::checkPosArguments(v, {Value::text("a"), Value::text("b"), Value::number(3)})
                .find("argumento 3"),
            std::string::npos);
}

TEST(PosRegistry, ByReferenceArgumentsAreWrittenBack) {
  tables::Context c;
  tables::Context::Activate a(c);
  c.memvars.makePublic("TECLA", Value::number(0));
  std::vector<Value> args = {Value::number(0), Value::number(5)};
  std::vector<std::string> refs = {"TECLA", ""};
  // Each argument pairs with the memory variable named at its index in refs; an empty name means
  // it was passed by value.
  dazad::PosCall call(c, args, refs);
  // Writing a by-reference argument stores the value in its variable, here TECLA.
  call.setRef(0, Value::number(27));
  // Even passed by value, the new value is what the call reads back as its argument 1.
  call.setRef(1, Value::number(9));  // passed by value: nothing to write back
  EXPECT_EQ(c.memvars.find("TECLA")->num(), 27);
  EXPECT_EQ(call.refName(0), "TECLA");
  EXPECT_EQ(call.refName(1), "");
  EXPECT_EQ(call.number(1), 9);
  // Index 7 is past the arguments, so the given default comes back.
  EXPECT_EQ(call.text(7, "x"), "x");
}

TEST(PosRegistry, EveryGroupIsCallableFromExpressionsWithItsChecks) {
  tables::Context c;
  tables::Context::Activate a(c);
  dazad::registerPosRoutines(c);
  // Registering again must leave each routine found once, as the checks below still expect.
  dazad::registerPosRoutines(c);  // a second time changes nothing
  for (const auto& g : dazad::posGroups()) EXPECT_NE(g.name, nullptr);
  for (const PosRoutine& r : dazad::posRegistry().routines())
    EXPECT_NE(c.findRoutine(r.name), nullptr) << r.name;
  EXPECT_EQ(tables::compileExpression("GET_INF_DOBLE_PIPE('A||B',2)", c)->eval(c).str(), "B");
  // The wrong type for the first argument is refused through the expression too, as a run-time
  // error.
  EXPECT_THROW(tables::compileExpression("GET_INF_DOBLE_PIPE(1,2)", c)->eval(c),
               tables::RuntimeError);
}

TEST(PosRegistry, HostValuesAreParsedOrRefused) {
  struct Case {
    std::string text;
    char type;  // 0: refused
    std::string shown;
  };
  // A prefix picks the type: "n:" takes a sign and decimals but no exponent, "d:" eight digits or
  // nothing for a blank date, "l:" T. "c:" keeps the rest as text even when it looks like another
  // prefix, and an unknown prefix or none leaves the whole text as it is.
  const std::vector<Case> cases = {
      {"n:12.5", 'N', "12.5"},
      {"n:-0.10", 'N', "-0.1"},
      {"n:+7", 'N', "7"},
      {"n:", 0, ""},
      {"n:1e3", 0, ""},
      {"n:1.2.3", 0, ""},
      {"d:20241231", 'D', "20241231"},
      {"d:2024123", 0, ""},
      {"d:", 'D', ""},
      {"l:T", 'L', ".T."},
      {"l:x", 0, ""},
      {"c:l:T", 'C', "l:T"},
      {"x:1", 'C', "x:1"},
      {"", 'C', ""},
  };
  for (const Case& c : cases) {
    std::string why;
    auto v = dazad::parseHostValue(c.text, &why);
    if (!c.type) {
      EXPECT_FALSE(v.has_value()) << c.text;
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(v.has_value()) << c.text << why;
    EXPECT_EQ(v->typeLetter(), c.type) << c.text;
    EXPECT_EQ(dazad::formatHostValue(*v), c.shown) << c.text;
  }
  EXPECT_EQ(dazad::formatHostValue(Value::number(1234.5)), "1234.5");
  // Numbers are shown without their float noise or trailing zeros, so 0.1 + 0.2 shows as "0.3".
  EXPECT_EQ(dazad::formatHostValue(Value::number(0.1 + 0.2)), "0.3");
  EXPECT_EQ(dazad::formatHostValue(Value()), "NIL");
}

}  // namespace
