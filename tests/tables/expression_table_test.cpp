// Expressions over records of real tables in a temporary data directory:
// fields of the home area and of other aliases, the record functions, end
// of table, exclusion conditions as the catalogue update reads them from a
// table, and expressions used as filters.
#include <gtest/gtest.h>

#include "tables/context.h"
#include "tables/expression.h"
#include "tables/work_area.h"
#include "tests/tables/expr_support.h"
#include "tests/test_env.h"

using namespace tables;
using exprtest::show;

namespace {

class ExprTable : public ::testing::Test {
 protected:
  void SetUp() override {
    c.dataDir = dir.path().string();
    c.settings.exclusive = true;
    WorkArea::createTable(c, "producto",
                          {{"CODIGO", 'N', 7, 0},
                           {"CODVAR", 'N', 13, 0},
                           {"DESCRIP", 'C', 20, 0},
                           {"LABORA", 'C', 4, 0},
                           {"PREFIJO", 'C', 1, 0},
                           {"PREC_VTA", 'N', 10, 2},
                           {"FEC_ACTU", 'D', 8, 0},
                           {"ACTIVO", 'L', 1, 0}});
    WorkArea& p = c.areas().current();
    ASSERT_TRUE(p.use("producto"));
    struct Row {
      int codigo;
      double codvar;
      const char* descrip;
      const char* labora;
      const char* prefijo;
    } rows[] = {{1234, 7790001234567.0, "ASPIRINA", "12", "F"},
                {77, 0, "JABON", "0033", "P"},
                {-330000, 7791234000001.0, "NUEVO", "5", "F"}};
    for (const Row& r : rows) {
      ASSERT_TRUE(p.append());
      p.put("CODIGO", Value::number(r.codigo));
      p.put("CODVAR", Value::number(r.codvar));
      p.put("DESCRIP", Value::text(r.descrip));
      p.put("LABORA", Value::text(r.labora));
      p.put("PREFIJO", Value::text(r.prefijo));
      p.put("PREC_VTA", Value::number(r.codigo * 0.01));
      p.put("FEC_ACTU", Value::date(makeDate(2024, 1, 15)));
    }
    p.deleteRecord();  // record 3 is deleted
    p.goTop();
  }
  ExpressionPtr comp(std::string_view t) { return compileExpression(t, c); }
  std::string ev(std::string_view t) { return show(comp(t)->eval(c)); }

  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
};

TEST_F(ExprTable, FieldsAndRecordFunctions) {
  WorkArea& p = c.areas().current();
  ExpressionPtr key = comp("str(codigo,7)");
  ExpressionPtr bar = comp("str(codvar,13)");
  ExpressionPtr live = comp(".NOT.DELETED()");
  ExpressionPtr pos = comp("recno()");
  EXPECT_EQ(key->width(), 7);
  EXPECT_EQ(bar->width(), 13);
  std::vector<std::string> got;
  for (p.goTop(); !p.eof(); p.skip())
    got.push_back(show(key->eval(c)) + "|" + show(bar->eval(c)) + "|" + show(live->eval(c)) + "|" +
                  show(pos->eval(c)));
  EXPECT_EQ(got, (std::vector<std::string>{"C:   1234|C:7790001234567|L:T|N:1",
                                           "C:     77|C:            0|L:T|N:2",
                                           "C:-330000|C:7791234000001|L:F|N:3"}));
  // At end of table every field reads blank.
  EXPECT_EQ(show(key->eval(c)), "C:      0");
  EXPECT_EQ(ev("eof() .and. empty(descrip) .and. empty(fec_actu) .and. !activo"), "L:T");
  EXPECT_EQ(ev("reccount()"), "N:3");
  p.go(2);
  EXPECT_EQ(ev("alias()+'/'+trim(descrip)+'/'+dtos(fec_actu)"), "C:PRODUCTO/JABON/20240115");
  EXPECT_EQ(ev("producto->prec_vta * 100"), "N:77");
  EXPECT_EQ(ev("field->labora"), "C:0033");
}

// A field of another alias is bound to that area; names of the home area
// win over dynamic variables of the same name.
TEST_F(ExprTable, OtherAliasesAndHomeArea) {
  WorkArea::createTable(c, "compenca",
                        {{"COMPTE", 'C', 2, 0}, {"NUMERO", 'N', 6, 0}, {"CODIGO", 'N', 7, 0}});
  c.areas().select(0);
  WorkArea& v = c.areas().current();
  ASSERT_TRUE(v.use("compenca"));
  ASSERT_TRUE(v.append());
  v.put("COMPTE", Value::text("TK"));
  v.put("NUMERO", Value::number(42));
  v.put("CODIGO", Value::number(77));
  ExpressionPtr vkey = comp("compte+str(numero,6)");
  EXPECT_EQ(vkey->width(), 8);
  EXPECT_EQ(show(vkey->eval(c)), "C:TK    42");
  // The product area is the home area of an expression compiled for it,
  // whichever area is selected when it runs.
  int prodArea = c.areas().byAlias("PRODUCTO")->number();
  ExpressionPtr pk = compileExpression("str(codigo,7)", c, prodArea);
  c.areas().byAlias("PRODUCTO")->go(2);
  EXPECT_EQ(show(pk->eval(c)), "C:     77");
  EXPECT_EQ(ev("codigo = producto->codigo"), "L:T");
  c.memvars.makePublic("CODIGO", Value::number(-1));
  EXPECT_EQ(ev("codigo"), "N:77");
  EXPECT_EQ(ev("m->codigo"), "N:-1");
}

// The catalogue update reads its exclusion conditions from a table and
// evaluates each against the product; the list of laboratories is a
// dynamic variable. A broken condition is an error naming its text.
TEST_F(ExprTable, ExclusionConditionsFromATable) {
  WorkArea::createTable(c, "quendalp", {{"ACTIVA", 'C', 1, 0}, {"EXCLUSION", 'C', 80, 0}});
  c.areas().select(0);
  WorkArea& q = c.areas().current();
  ASSERT_TRUE(q.use("quendalp"));
  const char* conds[] = {"PREFIJO='P'", "STR_0(VAL(LABORA),4) $ M->LABS",
                         "val(labora)=5 .and. codvar>0"};
  for (const char* t : conds) {
    ASSERT_TRUE(q.append());
    q.put("ACTIVA", Value::text("S"));
    q.put("EXCLUSION", Value::text(t));
  }
  c.registerRoutine(
      "STR_0",
      [](Context&, RoutineCall& call) {
        std::string s = str(call.args[0].num(), int(call.args[1].num()));
        for (char& ch : s)
          if (ch == ' ') ch = '0';
        return Value::text(s);
      },
      RoutineShape{Type::C, 0});
  c.memvars.makePublic("LABS", Value::text("00120099"));
  int prodArea = c.areas().byAlias("PRODUCTO")->number();
  std::vector<ExpressionPtr> excl;
  for (q.goTop(); !q.eof(); q.skip())
    excl.push_back(compileExpression(std::string(rtrim(q.get("EXCLUSION").str())), c, prodArea));
  WorkArea& p = *c.areas().byAlias("PRODUCTO");
  std::vector<std::string> hits;
  for (p.goTop(); !p.eof(); p.skip()) {
    std::string h;
    for (auto& e : excl) h += e->test(c) ? 'X' : '.';
    hits.push_back(h);
  }
  EXPECT_EQ(hits, (std::vector<std::string>{".X.", "X..", "..X"}));
  EXPECT_THROW(compileExpression("PREFIJO=", c, prodArea), ExpressionError);
  EXPECT_THROW(compileExpression("LABORA + 1", c, prodArea), ExpressionError);
}

// An expression as a filter of the work area, and a condition read from a
// setting evaluated on the current record ("cliente_esp").
TEST_F(ExprTable, AsFilterAndSettingCondition) {
  WorkArea& p = c.areas().current();
  p.setFilter(comp("prefijo = 'F' .and. .not. deleted()"));
  int n = 0;
  for (p.goTop(); !p.eof(); p.skip()) ++n;
  EXPECT_EQ(n, 1);
  p.setFilter(nullptr);
  c.memvars.makePublic("CLIENTE_ESP", Value::text("'ASPI' $ upper(descrip)"));
  ExpressionPtr esp = comp(rtrim(c.memvars.find("CLIENTE_ESP")->str()));
  p.goTop();
  EXPECT_TRUE(esp->test(c));
  p.skip();
  EXPECT_FALSE(esp->test(c));
}

// A table stores 10 characters of a field's name; the later 32-bit
// programs keep longer names elsewhere and write them into key and FOR
// expressions ("contact_type_id" for the stored CONTACT_TY). A longer name
// means the field named by its first 10 characters, in a bare name, after
// FIELD-> and after an alias; a shorter name is never a prefix of a field.
TEST(ExprFieldNames, LongerNamesMeanTheStoredTenCharacterField) {
  testenv::TempDir dir;
  Context c;
  Context::Activate act{c};
  c.dataDir = dir.path().string();
  WorkArea::createTable(c, "tipos",
                        {{"CONTACT_TY", 'N', 4, 0},
                         {"CONTACT_T2", 'C', 10, 0},
                         {"CONTACT_ID", 'N', 4, 0},
                         {"CODIGO", 'N', 4, 0}});
  WorkArea& t = c.areas().current();
  ASSERT_TRUE(t.use("tipos", {}, OpenMode::Exclusive));
  ASSERT_TRUE(t.append());
  t.put("CONTACT_TY", Value::number(2));
  t.put("CONTACT_T2", Value::text("Seller"));
  t.put("CONTACT_ID", Value::number(7));
  t.put("CODIGO", Value::number(99));
  Frame f("TEST");
  c.memvars.makePrivate("CONTACT_T", Value::text("variable"));
  c.memvars.makePrivate("CODIGO_PRODUCTO", Value::text("variable larga"));
  c.memvars.makePrivate("CONTACT_TYPE_ID", Value::text("variable de nombre largo"));
  struct Case {
    const char* text;
    const char* value;  // exprtest::show of the result
  } cases[] = {
      {"contact_ty", "N:2"},                    // exactly 10: the field
      {"contact_type_id", "N:2"},               // 15: its first 10 name a field
      {"CONTACT_TYPE", "N:2"},                  // 12: likewise (see below)
      {"contact_t2", "C:Seller    "},           // the field the long-name writer renamed
      {"contact_identifier", "N:7"},            // CONTACT_ID
      {"contact_t", "C:variable"},              // 9: a prefix of two fields, neither
      {"codigo_producto", "C:variable larga"},  // its first 10 (CODIGO_PRO) name no field
      {"tipos->contact_type_id", "N:2"},
      {"field->contact_type_id", "N:2"},
      {"m->contact_type_id", "C:variable de nombre largo"},  // variables keep the whole name
      {"contact_type_id = 2 .and. contact_identifier > 5", "L:T"},
      {"str(contact_type_id,4)+contact_t2", "C:   2Seller    "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(exprtest::show(compileExpression(k.text, c)->eval(c)), k.value);
  }
  // A long name whose first 10 characters name no field is a variable:
  // unknown, it fails when evaluated, naming itself.
  try {
    compileExpression("contact_tZZZZZ", c)->eval(c);
    ADD_FAILURE() << "an unknown long name evaluated";
  } catch (const ExpressionError& e) {
    EXPECT_NE(std::string(e.what()).find("CONTACT_TZZZZZ"), std::string::npos) << e.what();
  }
  EXPECT_THROW(compileExpression("tipos->contact_tZZZZZ", c), ExpressionError);

  // Fields held outside the work areas resolve the same way.
  exprtest::MemRecord r;
  r.add("CONTACT_TY", 'N', 4, 0, Value::number(5));
  EXPECT_EQ(exprtest::show(compileExpression("contact_type_id + 1", c, r)->eval(c)), "N:6");
}

}  // namespace
