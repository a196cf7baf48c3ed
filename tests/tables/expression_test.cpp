/*
 * Tests compileExpression against an in-memory record. The Expr fixture fills a MemRecord with the
 * sample fields, keeps its Context active for the fixture's life and publishes three variables. ev
 * compiles a text against that record, evaluates it and renders the result with show. The cases
 * cover operators, text comparison under exact, built-ins, compile-time type and width, error
 * positions, refused constructs, oversized input, registered routines, variable frames and
 * settings. A last test compares formatStr with str over random numbers.
 */
#include "tables/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tables/context.h"
#include "tables/expr_node.h"
#include "tests/tables/expr_support.h"

using namespace tables;
using exprtest::MemRecord;
using exprtest::show;

namespace {

struct Case {
  const char* text;
  const char* want;
};

class Expr : public ::testing::Test {
 public:
  // c_ is declared before on_, so it is built first, and rec_ is filled in the body once all
  // members exist. RUBRO, ES_OK and LISTA are the variables the cases read as m->rubro, es_ok and
  // m->lista.
  Expr() : on_(c_) {
    exprtest::fillSample(rec_);
    c_.memvars.makePublic("RUBRO", Value::text("F"));
    c_.memvars.makePublic("ES_OK", Value::number(25));
    c_.memvars.makePublic("LISTA", Value::text("000100120033"));
  }
  // Each call compiles afresh, so a setting changed between calls reaches both compile and
  // evaluation.
  std::string ev(std::string_view text) {
    return show(compileExpression(text, c_, rec_)->eval(c_));
  }
  ExpressionPtr comp(std::string_view text) { return compileExpression(text, c_, rec_); }
  // An exception becomes a failure naming the text, so one bad case does not stop the rest of the
  // list.
  void run(const std::vector<Case>& cases) {
    for (const Case& k : cases) {
      try {
        EXPECT_EQ(ev(k.text), k.want) << "expression: " << k.text;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "expression: " << k.text << " threw " << e.what();
      }
    }
  }

  Context c_;
  Context::Activate on_;
  MemRecord rec_;
};

}  // namespace

// The expression texts the system's tables and programs use, over one record.
TEST_F(Expr, FormsTheSystemUses) {
  // Each want is a type letter and the value: str(codigo,7) is the sample's 1234 right-aligned in
  // seven characters.
  std::vector<Case> cases = {
      {"str(codigo,7)", "C:   1234"},
      {"str(codvar,13)", "C:7790001234567"},
      {"codvar>0", "L:T"},
      {"compte+str(numero,6)", "C:TK    42"},
      {"str(depto,4)", "C:  12"},
      {"fecha", "D:20240115"},
      {"cliente", "C:000123"},
      {"codigo", "N:1234"},
      {"TRIM(UPPER(facility))==\"AUDIO\"", "L:T"},
      {"TRIM(UPPER(facility))==\"AUDIO \"", "L:F"},
      {".NOT.DELETED()", "L:T"},
      {"PREFIJO='F'", "L:T"},
      {"prefijo = 'P' .or. val(labora) = 12", "L:T"},
      {"VAL(LABORA)=12 .AND. PREFIJO$'FP'", "L:T"},
      {"PADL(ALLTRIM(LABORA),4,'0') $ M->LISTA", "L:T"},
      {"prefijo = m->rubro", "L:T"},
  };
  run(cases);
}

// Operators: arithmetic, text, dates, logicals, precedence.
TEST_F(Expr, Operators) {
  // Worked values: 2**3^2 is (2**3)^2 = 64, and -2^2 is -4, so the power binds tighter than unary
  // minus. 1/0 yields 0 rather than failing, and -7%3 keeps the left sign. In 'ab  '-'cd ', the
  // left text's trailing blanks move to the end, giving 'abcd   '. An empty date plus 5 stays
  // empty.
  run({
      {"1+2*3", "N:7"},
      {"(1+2)*3", "N:9"},
      {"2**3^2", "N:64"},  // left to right
      {"-2^2", "N:-4"},
      {"2^-1", "N:0.5"},
      {"7%3", "N:1"},
      {"-7%3", "N:-1"},
      {"10/4", "N:2.5"},
      {"1/0", "N:0"},
      {"-codigo", "N:-1234"},
      {"'ab '+'cd'", "C:ab cd"},
      {"'ab  '-'cd '", "C:abcd   "},
      {"[x]+'y'+\"z\"", "C:xyz"},
      {"fecha+1", "D:20240116"},
      {"1+fecha", "D:20240116"},
      {"fecha-15", "D:20231231"},
      {"fecha-ctod('01/01/24')", "N:14"},
      {"vence+5", "D:        "},
      {".t. .and. .n.", "L:F"},
      {".F. .OR. .y.", "L:T"},
      {"!.t.", "L:F"},
      {".not. 1=2", "L:T"},
      {"! activo .or. codigo=1234", "L:T"},
      {"1 < 2 .and. 2 <= 2 .and. 3 > 2 .and. 3 >= 3 .and. 1 # 2 .and. 1 != 2 .and. 1 <> 2", "L:T"},
      {"vence < fecha", "L:T"},  // the empty date sorts first
      {"fecha = stod('20240115')", "L:T"},
      {".f. < .t.", "L:T"},
      {"'AB' $ 'XABY'", "L:T"},
      {"'' $ 'XABY'", "L:F"},
      {"0.1+0.2 = 0.3", "L:T"},
      {"prec_vta*100 = 267.5", "L:T"},
  });
}

// Text comparison: "=" with exact off compares up to the end of the right
// text; "==" compares whole texts; exact on ignores trailing blanks.
TEST_F(Expr, TextComparisonExactOffAndOn) {
  // Each case holds the expected result with exact off and with exact on. For example, 'ABCD' =
  // 'AB' is true off, since only as many characters as the right text has are compared, and false
  // on.
  struct Cmp {
    const char* text;
    const char* off;
    const char* on;
  } cases[] = {
      {"'ABCD' = 'AB'", "L:T", "L:F"},    {"'AB' = 'ABCD'", "L:F", "L:F"},
      {"'AB' = ''", "L:T", "L:F"},        {"'' = 'AB'", "L:F", "L:F"},
      {"'' = ''", "L:T", "L:T"},          {"'AB  ' = 'AB'", "L:T", "L:T"},
      {"'AB' = 'AB  '", "L:F", "L:T"},    {"'AB' == 'AB  '", "L:F", "L:F"},
      {"'ABCD' == 'AB'", "L:F", "L:F"},   {"'ABCD' != 'AB'", "L:F", "L:T"},
      {"'ABCD' > 'AB'", "L:F", "L:T"},    {"'AB' < 'ABCD'", "L:T", "L:T"},
      {"'ABCD' >= 'AB'", "L:T", "L:T"},   {"'B' > 'ABCD'", "L:T", "L:T"},
      {"cliente = '0001'", "L:T", "L:F"}, {"chr(200) > 'z'", "L:T", "L:T"},
  };
  // Both settings run the same text, and ev recompiles each time.
  for (const Cmp& k : cases) {
    c_.settings.exact = false;
    EXPECT_EQ(ev(k.text), k.off) << k.text << " (exact off)";
    c_.settings.exact = true;
    EXPECT_EQ(ev(k.text), k.on) << k.text << " (exact on)";
  }
}

// Functions, with the xBase edge cases that matter.
TEST_F(Expr, Functions) {
  // Edge cases: str(12345,3) fills the width with asterisks, and str(42) with no width gives ten
  // characters. chr(321) gives A, since 321 wraps to 65. if(.f.,1/0,'lazy') shows the untaken
  // branch is never evaluated. ctod puts two-digit year 32 in 2032 and 33 in 1933.
  run({
      {"str(2.675,8,2)", "C:    2.68"},
      {"str(-5,4)", "C:  -5"},
      {"str(12345,3)", "C:***"},
      {"str(123.456,5,2)", "C:123.5"},
      {"str(42)", "C:        42"},
      {"str(codigo)", "C:      1234"},
      {"str(prec_vta,10,2)", "C:      2.68"},
      {"val('  12.50abc')", "N:12.5"},
      {"val('abc')", "N:0"},
      {"len(descrip)", "N:20"},
      {"substr('ABCDEF',2,3)", "C:BCD"},
      {"subs('ABCDEF',4)", "C:DEF"},
      {"substr('ABC',5,2)", "C:"},
      {"left('ABC',5)", "C:ABC"},
      {"right('ABCDEF',2)", "C:EF"},
      {"lower('ABC')", "C:abc"},
      {"'[' + trim('  ab  ') + ']'", "C:[  ab]"},
      {"'[' + ltrim('  ab  ') + ']'", "C:[ab  ]"},
      {"'[' + allt('  ab  ') + ']'", "C:[ab]"},
      {"padl('12',4,'0')", "C:0012"},
      {"padr('ab',4)", "C:ab  "},
      {"padc('ab',6,'*')", "C:**ab**"},
      {"padl('abcdef',3)", "C:def"},
      {"padl(7,3)", "C:  7"},
      {"space(3)+'x'", "C:   x"},
      {"replicate('ab',3)", "C:ababab"},
      {"at('CD','ABCDCD')", "N:3"},
      {"rat('CD','ABCDCD')", "N:5"},
      {"at('','ABC')", "N:0"},
      {"strtran('a-b-c','-')", "C:abc"},
      {"strtran('a-b-c','-','+',2)", "C:a-b+c"},
      {"stuff('ABCDEF',2,3,'xy')", "C:AxyEF"},
      {"chr(65)+chr(321)", "C:AA"},
      {"asc('A')", "N:65"},
      {"asc('')", "N:0"},
      {"isdigit('1a')", "L:T"},
      {"isupper('a')", "L:F"},
      {"iif(codigo>1000,'big','small')", "C:big"},
      {"if(.f.,1/0,'lazy')", "C:lazy"},
      {"empty('   ')", "L:T"},
      {"empty(0)", "L:T"},
      {"empty(vence)", "L:T"},
      {"empty(fecha)", "L:F"},
      {"dtos(fecha)", "C:20240115"},
      {"dtos(vence)", "C:        "},
      {"stod('20240229')", "D:20240229"},
      {"stod('2024')", "D:        "},
      {"dtoc(fecha)", "C:15/01/24"},
      {"ctod('31/12/32')", "D:20321231"},
      {"ctod('01/01/33')", "D:19330101"},
      {"ctod('30/02/24')", "D:        "},
      {"year(fecha)*10000+month(fecha)*100+day(fecha)", "N:20240115"},
      {"dow(fecha)", "N:2"},
      {"year(vence)", "N:0"},
      {"cmonth(fecha)", "C:Enero"},
      {"cdow(fecha)", "C:Lunes"},
      {"int(-2.7)", "N:-2"},
      {"round(2.675,2)", "N:2.68"},
      {"round(1250,-2)", "N:1300"},
      {"abs(-3)", "N:3"},
      {"max(3,5)+min(3,5)", "N:8"},
      {"dtos(max(fecha,vence))", "C:20240115"},
      {"mod(-1,3)", "N:2"},
      {"mod(7,-3)", "N:-2"},
      {"recno()", "N:1"},
      {"type('codigo')", "C:N"},
      {"type('m->rubro')", "C:C"},
      {"type('m->nadie')", "C:U"},
      {"type('1+')", "C:U"},
      {"descend('AB')", "C:\xBF\xBE"},
      {"descend(5)", "N:-5"},
  });
}

// Texts are CP850 bytes: case and letter tests know the accented letters.
TEST_F(Expr, Cp850Text) {
  // Case changes must map accented letters both ways, not only ASCII ones.
  EXPECT_EQ(ev(CP("upper('ñandú')")), "C:" + CP("ÑANDÚ"));
  EXPECT_EQ(ev(CP("isalpha('ñ')")), "L:T");
  EXPECT_EQ(ev(CP("lower('ÁRBOL')")), "C:" + CP("árbol"));
}

TEST_F(Expr, Transform) {
  // @Z blanks a zero to the picture's width. A number too wide fills the digits with asterisks but
  // keeps the point (***.**). @R inserts the picture's literal characters into the text, while a
  // text already holding them passes through unchanged.
  run({
      {"transform(0,'@Z 9999')", "C:    "},
      {"transform(25,'@Z 9999')", "C:  25"},
      {"transform(10,'@Z 999999.99')", "C:    10.00"},
      {"transform(0,'@Z 999999.99')", "C:         "},
      {"transform(3.14159,'999.99')", "C:  3.14"},
      {"transform(-3.5,'999.99')", "C: -3.50"},
      {"transform(12345,'999.99')", "C:***.**"},
      {"transform(1234567,'9,999,999')", "C:1,234,567"},
      {"transform(1234,'9,999,999')", "C:    1,234"},
      {"transform('00:00:00','99:99:99')", "C:00:00:00"},
      {"transform('20123456789','@R XX-XXXXXXXX-X')", "C:20-12345678-9"},
      {"transform('20-12345678-9','XX-XXXXXXXX-X')", "C:20-12345678-9"},
      {"transform('abc','@!')", "C:ABC"},
      {"transform('abc','!!X')", "C:ABc"},
      {"transform(.t.,'')", "C:T"},
      {"transform(fecha,'')", "C:15/01/24"},
  });
}

// The result type and the key width are known before any record is read.
TEST_F(Expr, TypeAndWidthAtCompileTime) {
  // RoutineShape{Type::C, 1} gives importa() a character result one wide before it runs, so
  // str(codvar,13)+importa() is 14 wide.
  c_.registerRoutine(
      "IMPORTA", [](Context&, RoutineCall&) { return Value::text("3"); }, RoutineShape{Type::C, 1});
  struct W {
    const char* text;
    Type type;
    int width;
  } cases[] = {
      {"str(codigo,7)", Type::C, 7},
      {"str(codvar,13)+importa()", Type::C, 14},
      {"compte+str(numero,6)", Type::C, 8},
      {"cliente", Type::C, 6},
      {"codigo", Type::N, 8},
      {"fecha", Type::D, 8},
      {"dtos(fecha)+cliente", Type::C, 14},
      {"codvar>0", Type::L, 1},
      {"upper(descrip)", Type::C, 20},
      {"left(descrip,5)+substr(cliente,3)", Type::C, 9},
      {"padl(codigo,10)", Type::C, 10},
      {"transform(codigo,'@Z 9999')", Type::C, 4},
      {"iif(activo,'S','N')", Type::C, 1},
      {"m->rubro", Type::U, 0},
  };
  // Type and width are checked before evaluation, then a character result's length must equal the
  // width. codigo reports width 8 although its field length is 7. m->rubro is U with width 0
  // because a variable is known only when read.
  for (const W& k : cases) {
    ExpressionPtr e = comp(k.text);
    EXPECT_EQ(e->type(), k.type) << k.text;
    EXPECT_EQ(e->width(), k.width) << k.text;
    Value v = e->eval(c_);
    if (k.type == Type::C) {
      EXPECT_EQ(int(v.str().size()), k.width) << k.text;
    }
  }
}

// Errors name the expression and the position, at compile time when the
// types are known, else at evaluation.
TEST_F(Expr, ErrorsNameTextAndPosition) {
  // pos counts characters from 1. In codigo + 'x' it is 8, the + joining a number and a text.
  struct E {
    const char* text;
    int pos;
    const char* words;
  } cases[] = {
      {"codigo + 'x'", 8, "tipos que no combinan"},
      {"str(cliente,7)", 5, "debe ser num"},
      {"'abc", 1, "sin cerrar"},
      {"(1+2", 1, "sin su"},
      {"1+2)", 4, "sin su"},
      {"1 +", 4, "falta un operando"},
      {"nofunc(1)", 1, "desconocida"},
      {"substr('a')", 1, "argumento"},
      {"alias9->x", 1, "ninguna tabla abierta"},
      {"field->nada", 8, "no existe el campo"},
      {"codigo .and. .t.", 1, "operandos l"},
      {"1 2", 3, "falta un operador"},
      {"a.b.", 2, "operador desconocido"},
      {"'x' $ 3", 5, "tipos que no combinan"},
      {"str(1,0)", 7, "el ancho"},
  };
  // Every case must throw ExpressionError, at compile or evaluation, carrying the exact text, the
  // position and the expected words.
  for (const E& k : cases) {
    try {
      comp(k.text)->eval(c_);
      ADD_FAILURE() << k.text << " did not fail";
    } catch (const ExpressionError& e) {
      EXPECT_EQ(e.expression(), k.text);
      EXPECT_EQ(e.position(), k.pos) << k.text << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(k.words), std::string::npos)
          << k.text << ": " << e.what();
    }
  }
  // Known only when evaluated: a variable that does not exist, or whose type does not fit.
  ExpressionPtr e = comp("nadie + 1");
  // nadie compiles because it may be a variable. Evaluation fails naming it upper-cased at
  // position 1, and fails again while it holds text. Once it is 1, the same compiled expression
  // gives 2.
  try {
    e->eval(c_);
    ADD_FAILURE();
  } catch (const ExpressionError& err) {
    EXPECT_EQ(err.position(), 1);
    EXPECT_NE(std::string(err.what()).find("NADIE"), std::string::npos);
  }
  c_.memvars.makePublic("NADIE", Value::text("x"));
  EXPECT_THROW(e->eval(c_), ExpressionError);
  c_.memvars.find("NADIE")->setNumber(1);
  EXPECT_EQ(show(e->eval(c_)), "N:2");
  EXPECT_THROW(comp("cliente")->test(c_), ExpressionError);  // a condition must be logical
}

// Texts come from tables anyone can edit: nothing that runs, opens, writes,
// changes settings or expands text into code compiles.
TEST_F(Expr, RefusesUnsafeConstructs) {
  // Each text must fail to compile with either the not-admitted message or the unknown-function
  // message.
  const char* bad[] = {
      "run('rm -rf /')",
      "ferase('producto.dbf')",
      "fcreate('x')",
      "memowrit('x','y')",
      "&cmd",
      "x := 1",
      "x++",
      "{|| 1}",
      "set('EXACT',.t.)",
      "eval(b)",
      "getenv('PATH')",
      "file('x')",
  };
  for (const char* t : bad) {
    try {
      comp(t);
      ADD_FAILURE() << t << " compiled";
    } catch (const ExpressionError& e) {
      std::string w = e.what();
      EXPECT_TRUE(w.find("no se admite") != std::string::npos ||
                  w.find(CP("función desconocida")) != std::string::npos)
          << w;
    }
  }
  EXPECT_THROW(comp("ferase('x')"), ExpressionError);
}

// Absurd lengths and nesting are refused, not a stack overflow.
TEST_F(Expr, AbsurdInput) {
  // Each oversized input throws ExpressionError rather than exhausting the stack or memory. The
  // last case passes length 7 so the string keeps its embedded NUL.
  EXPECT_THROW(comp(std::string(5000, '1')), ExpressionError);
  EXPECT_THROW(comp(std::string(2000, '(') + "1" + std::string(2000, ')')), ExpressionError);
  EXPECT_THROW(comp(std::string(3000, '-') + "1"), ExpressionError);
  EXPECT_THROW(comp(std::string(2000, '!') + ".t."), ExpressionError);
  EXPECT_THROW(comp("replicate('x',100000)")->eval(c_), ExpressionError);
  EXPECT_THROW(comp("space(1e12)")->eval(c_), ExpressionError);
  EXPECT_THROW(comp(std::string("'a'\0'b'", 7)), ExpressionError);
  // Sixty nested parentheses still compile and evaluate to 1, so ordinary nesting is not refused.
  std::string deep = "1";
  for (int i = 0; i < 60; ++i) deep = "(" + deep + ")";
  EXPECT_EQ(show(comp(deep)->eval(c_)), "N:1");
}

// Routines the program registers are called like functions; a plain
// variable argument arrives with its name for by-reference routines.
TEST_F(Expr, ProgramRoutines) {
  // refs holds, per argument, the variable's name for a plain variable and an empty string
  // otherwise. The routine writes back through it, raising es_ok from 25 to 26, so the second test
  // returns false.
  std::vector<std::string> seenRefs;
  c_.registerRoutine("OK_VENDE", [&](Context& c, RoutineCall& call) {
    seenRefs = call.refs;
    EXPECT_EQ(call.args[0].str(), "VENDEDOR");
    c.memvars.assign(call.refs[1], Value::number(call.args[1].num() + 1));
    return Value::logical(call.args[1].num() == 25);
  });
  c_.registerRoutine("STR_0", [](Context&, RoutineCall& call) {
    std::string s = str(call.args[0].num(), int(call.args[1].num()));
    for (char& ch : s)
      if (ch == ' ') ch = '0';
    return Value::text(s);
  });
  ExpressionPtr e = comp("ok_vende('VENDEDOR',es_ok)");
  EXPECT_TRUE(e->test(c_));
  ASSERT_EQ(seenRefs.size(), 2u);
  EXPECT_EQ(seenRefs[0], "");
  EXPECT_EQ(seenRefs[1], "ES_OK");
  EXPECT_EQ(c_.memvars.find("es_ok")->num(), 26);
  EXPECT_FALSE(e->test(c_));
  // str_0 turns blanks into zeros: val(labora) is 12, str(12,4) is '  12', and it becomes 0012,
  // which is in LISTA.
  EXPECT_EQ(ev("str_0(val(labora),4) $ m->lista"), "L:T");
  EXPECT_EQ(ev("Str_0(5,3)"), "C:005");
  // A built-in cannot be shadowed by a routine of the same name.
  c_.registerRoutine("STR", [](Context&, RoutineCall&) { return Value::text("hijacked"); });
  EXPECT_EQ(ev("str(1,2)"), "C: 1");
}

// Dynamic variables created by a routine are seen by expressions evaluated
// while it runs, and gone when it returns; bare names are fields first.
TEST_F(Expr, DynamicVariablesFollowTheCallChain) {
  // rubro without m-> is not a record field, so it resolves to the public variable. m->tope needs
  // a TOPE made in a live frame.
  ExpressionPtr e = comp("codigo > m->tope .and. prefijo = rubro");
  ExpressionPtr shadow = comp("codigo");  // a field, even if a variable of that name exists
  {
    // Each Frame scopes the private variables made inside it. The inner tope (matched as TOPE)
    // hides 1000 with 5000, so 1234 > 5000 fails until that frame closes.
    Frame f("QUENDALP");
    c_.memvars.makePrivate("TOPE", Value::number(1000));
    c_.memvars.makePrivate("CODIGO", Value::number(-1));
    EXPECT_TRUE(e->test(c_));
    {
      Frame g("NO_VA_X_TABLA");
      c_.memvars.makePrivate("tope", Value::number(5000));
      EXPECT_FALSE(e->test(c_));
    }
    EXPECT_TRUE(e->test(c_));
    EXPECT_EQ(show(shadow->eval(c_)), "N:1234");
  }
  // With the frame gone, TOPE no longer exists and evaluation throws.
  EXPECT_THROW(e->test(c_), ExpressionError);
}

// Settings the expressions read: date format, century, pivot, exact.
TEST_F(Expr, SettingsAreReadWhenEvaluated) {
  // Both expressions are compiled before the settings change, so format, pivot and century are
  // read at each evaluation. Pivot 1925 puts year 25 in 1925.
  ExpressionPtr d = comp("dtoc(fecha)");
  ExpressionPtr back = comp("ctod('01/02/25')");
  EXPECT_EQ(show(d->eval(c_)), "C:15/01/24");
  c_.settings.dateStyle = dateStyleFromFormat("MM/DD/YY");
  c_.settings.dateStyle.pivot = 1925;
  EXPECT_EQ(show(d->eval(c_)), "C:01/15/24");
  EXPECT_EQ(show(back->eval(c_)), "D:19250102");
  c_.settings.dateStyle.century = true;
  EXPECT_EQ(show(d->eval(c_)), "C:01/15/2024");
  // A text compiled after century is on reports width 10.
  EXPECT_EQ(comp("dtoc(fecha)")->width(), 10);
}

// The allocation-free STR agrees with the reference rules everywhere.
TEST(ExprFormat, FastStrAgreesWithReference) {
  // The fixed seed repeats the same 20000 cases every run. Magnitudes span 1e-8 to 1e14 with
  // random sign, every third rounded to three decimals, widths 1 to 20 and decimals 0 to 4.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mag(-8, 14);
  std::string out;
  for (int i = 0; i < 20000; ++i) {
    double n = std::pow(10.0, mag(rng)) * (rng() % 2 ? 1 : -1);
    if (i % 3 == 0) n = std::round(n * 1000) / 1000;
    int w = 1 + int(rng() % 20), d = int(rng() % 5);
    expr::formatStr(n, w, d, out);
    // ASSERT stops at the first mismatch, printing the number, width and decimals.
    ASSERT_EQ(out, str(n, w, d)) << n << " " << w << "," << d;
  }
}
