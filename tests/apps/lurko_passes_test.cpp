// The three passes of the stock rebuild, each run end to end on real files:
// the sign of every kind of movement in direct and inverse mode, credit
// notes and IGN1, NOSTK lines, inventory purchases, the window of dates and
// times (H_MIN trims only the leading records of the first date, H_MAX
// every date), sale lines whose header is missing, movements whose product
// is missing, deleted records, and the passes' fixed order with STK_F as the
// running figure.
#include <gtest/gtest.h>

#include "tests/apps/lurko_fixture.h"

using namespace lfix;

namespace {

// One product of 10 units, one movement, one run.
struct SignCase {
  const char* name;
  std::function<void(Db&)> movement;
  std::function<void(Form&)> settings;
  double stock;  // ST_REAL after the run
  double stkF;   // STK_F of the movement afterwards (-1: not written)
};

TEST(LurkoPasses, SignOfEachMovementInBothDirections) {
  auto ticket = [](const char* compte, double cantid, const char* bono = "") {
    return [=](Db& db) {
      db.headers.push_back({compte, 1, day(5)});
      db.items.push_back({compte, 1, day(5), 100, cantid, bono});
    };
  };
  auto purchase = [](double cantidad, double idConcept = 1) {
    return [=](Db& db) {
      Purchase p;
      p.fecha = day(5);
      p.codigo = 100;
      p.cantidad = cantidad;
      p.idConcept = idConcept;
      db.purchases.push_back(p);
    };
  };
  auto logged = [](double antes, double despues) {
    return [=](Db& db) { db.log.push_back({day(5), "10:00:00", 100, antes, despues}); };
  };
  auto direct = [](Form&) {};
  auto inverse = [](Form& f) { f.doi = "I"; };
  const std::vector<SignCase> cases = {
      {"TK direct", ticket("TK", 2), direct, 8, 8},
      {"TK inverse", ticket("TK", 2), inverse, 12, 12},
      {"TK fraction", ticket("TK", 0.5), direct, 9.5, 9.5},
      {"N1 direct", ticket("N1", 2), direct, 12, 12},
      {"N1 inverse", ticket("N1", 2), inverse, 8, 8},
      {"N1 ignored", ticket("N1", 2), [](Form& f) { f.ign1 = "S"; }, 10, -1},
      {"N1 ignored inverse", ticket("N1", 2),
       [](Form& f) {
         f.ign1 = "S";
         f.doi = "I";
       },
       10, -1},
      {"TK kept with IGN1", ticket("TK", 2), [](Form& f) { f.ign1 = "S"; }, 8, 8},
      {"NOSTK line", ticket("TK", 2, " NOSTK"), direct, 10, 10},
      {"NOSTK line without STK_F", ticket("TK", 2, "NOSTK"), [](Form& f) { f.actStkf = "N"; }, 10,
       -1},
      {"other voucher type", ticket("RE", 2), direct, 10, -1},
      {"purchase direct", purchase(5), direct, 15, 15},
      {"purchase inverse", purchase(5), inverse, 5, 5},
      {"negative purchase", purchase(-3), direct, 7, 7},
      {"inventory skipped", purchase(5, 999), direct, 10, -1},
      {"inventory applied", purchase(5, 999), [](Form& f) { f.ignora999 = "N"; }, 15, 15},
      {"stock log direct", logged(3, 7.25), direct, 14.25, -1},
      {"stock log inverse", logged(3, 7.25), inverse, 5.75, -1},
      {"stock log decrease", logged(9, 4), direct, 5, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    Db db;
    db.products = {{100, "F", 10}};
    c.movement(db);
    db.write(dir);
    Form f;
    c.settings(f);
    RunResult r = run(dir, f);
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    EXPECT_EQ(stocks(dir), std::vector<double>{c.stock});
    double stkF = -1;
    if (!db.items.empty()) stkF = column(dir, "compitem", "STK_F")[0];
    if (!db.purchases.empty()) stkF = column(dir, "compras", "STK_F")[0];
    EXPECT_EQ(stkF, c.stkF);
  }
}

// Sales, purchases and stock-log records of the first date and a later one,
// each on a product of its own (codes 1..n, stock 100), so the stock of each
// product tells whether its record was applied (one unit out).
TEST(LurkoPasses, StartTimeTrimsOnlyTheLeadingRecordsOfTheFirstDate) {
  struct Rec {
    Date fecha;
    const char* hora;
    bool applied;
  };
  // In record order, which is index order within a date.
  const std::vector<Rec> recs = {
      {day(1), "07:59:00", false},  // leading, before H_MIN
      {day(1), "07:30:00", false},  // still leading
      {day(1), "08:00:00", true},   // the first not before H_MIN ends the trimming
      {day(1), "07:59:59", true},   // after it in index order: taken
      {day(1), "20:00:01", false},  // after H_MAX
      {day(2), "07:00:00", true},   // a later date: H_MIN does not apply
      {day(2), "20:00:00", true},   // H_MAX itself is inside
      {day(2), "23:00:00", false},  // after H_MAX on a later date too
      {day(3), "05:00:00", true},
  };
  for (char pass : {'V', 'C', 'L'}) {
    SCOPED_TRACE(std::string(1, pass));
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    Db db;
    for (size_t i = 0; i < recs.size(); ++i) {
      double code = double(i + 1);
      db.products.push_back({code, "F", 100});
      const Rec& r = recs[i];
      if (pass == 'V') {
        db.headers.push_back({"TK", code, r.fecha, r.hora});
        db.items.push_back({"TK", code, r.fecha, code, 1});
      } else if (pass == 'C') {
        Purchase p;
        p.fecha = r.fecha;
        p.hora = r.hora;
        p.codigo = code;
        p.cantidad = -1;
        db.purchases.push_back(p);
      } else {
        db.log.push_back({r.fecha, r.hora, code, 5, 4});
      }
    }
    db.write(dir);
    Form f;
    f.desde = day(1);
    f.hasta = day(3);
    f.hMin = "08:00:00";
    f.hMax = "20:00:00";
    RunResult r = run(dir, f);
    ASSERT_EQ(r.status, 0) << r.output << r.screen;
    std::vector<double> want;
    for (const auto& rec : recs) want.push_back(rec.applied ? 99 : 100);
    EXPECT_EQ(stocks(dir), want);
  }
}

// The window's dates: both ends inside, the days around outside; with HASTA
// before DESDE the reset still happens and nothing is applied.
TEST(LurkoPasses, DatesOfTheWindow) {
  Db db;
  const Date dates[] = {day(9), day(10), day(15), day(20), day(21)};
  for (int i = 0; i < 5; ++i) {
    double code = i + 1;
    db.products.push_back({code, "F", 50});
    db.headers.push_back({"TK", code, dates[i]});
    db.items.push_back({"TK", code, dates[i], code, 1});
    Purchase p;
    p.fecha = dates[i];
    p.codigo = code;
    p.cantidad = 10;
    db.purchases.push_back(p);
    db.log.push_back({dates[i], "10:00:00", code, 0, 100});
  }
  {
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    db.write(dir);
    Form f;
    f.desde = day(10);
    f.hasta = day(20);
    ASSERT_EQ(run(dir, f).status, 0);
    EXPECT_EQ(stocks(dir), (std::vector<double>{50, 159, 159, 159, 50}));
  }
  {
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    db.write(dir);
    Form f;
    f.desde = day(20);
    f.hasta = day(10);
    f.resetea = "A";
    RunResult r = run(dir, f);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(stocks(dir), std::vector<double>(5, 0));
    EXPECT_EQ(column(dir, "compitem", "STK_F"), std::vector<double>(5, -1));
    EXPECT_EQ(column(dir, "compras", "STK_F"), std::vector<double>(5, -1));
  }
}

// "LV" runs the sales before the stock log, and STK_F is the figure reached
// in the order of the passes (all sales, then all purchases), not in the
// order of the movements in time.
TEST(LurkoPasses, PassesRunInTheirOrderWhateverTheLetters) {
  Db db;
  db.products = {{100, "F", 10}};
  db.log.push_back({day(2), "09:00:00", 100, 0, 5});  // logged before the sale
  Purchase p;
  p.fecha = day(1);  // bought before the sale
  p.codigo = 100;
  p.cantidad = 20;
  db.purchases.push_back(p);
  db.headers.push_back({"TK", 1, day(3)});
  db.items.push_back({"TK", 1, day(3), 100, 1});
  for (const char* letters : {"LV", "VL", "LXV", "lv"}) {
    SCOPED_TRACE(letters);
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    db.write(dir);
    Form f;
    f.procesar = letters;
    ASSERT_EQ(run(dir, f).status, 0);
    EXPECT_EQ(stocks(dir), std::vector<double>{14});  // 10 - 1 + 5; no purchases
    EXPECT_EQ(column(dir, "compitem", "STK_F"), std::vector<double>{9});
    EXPECT_EQ(column(dir, "compras", "STK_F"), std::vector<double>{-1});
  }
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  db.write(dir);
  ASSERT_EQ(run(dir, Form{}).status, 0);
  EXPECT_EQ(stocks(dir), std::vector<double>{34});
  EXPECT_EQ(column(dir, "compitem", "STK_F"), std::vector<double>{9});
  EXPECT_EQ(column(dir, "compras", "STK_F"), std::vector<double>{29});
}

// Sale lines whose header is missing read a blank type and time: IGN1 does
// not skip such an N1 line, H_MAX never skips it, and on the first date it
// is skipped only while it is among the leading records (a blank time is
// before any start time).
TEST(LurkoPasses, SaleLineWhoseHeaderIsMissing) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db;
  for (double c : {1, 2, 3, 4}) db.products.push_back({c, "F", 10});
  db.items.push_back({"TK", 901, day(1), 1, 1});  // leading on the first date: skipped
  db.headers.push_back({"TK", 1, day(1), "09:00:00"});
  db.items.push_back({"TK", 1, day(1), 2, 1});    // ends the trimming
  db.items.push_back({"TK", 902, day(1), 3, 1});  // no header, after it: taken
  db.items.push_back({"N1", 903, day(2), 4, 2});  // no header: not skipped by IGN1
  db.headers.push_back({"N1", 5, day(2), "09:00:00"});
  db.items.push_back({"N1", 5, day(2), 4, 7});  // a real credit note: skipped
  db.write(dir);
  Form f;
  f.ign1 = "S";
  f.hMax = "12:00:00";
  ASSERT_EQ(run(dir, f).status, 0);
  EXPECT_EQ(stocks(dir), (std::vector<double>{10, 9, 9, 12}));
  EXPECT_EQ(column(dir, "compitem", "STK_F"), (std::vector<double>{-1, 9, 9, 12, -1}));
}

// A movement whose product is not in the master changes no stock; its STK_F
// becomes 0 when written. With a rubro the family test skips it.
TEST(LurkoPasses, MovementWhoseProductIsMissing) {
  Db db;
  db.products = {{100, "F", 10}};
  db.headers.push_back({"TK", 1, day(5)});
  db.items.push_back({"TK", 1, day(5), 555, 1});
  Purchase p;
  p.fecha = day(5);
  p.codigo = 555;
  p.cantidad = 4;
  db.purchases.push_back(p);
  db.log.push_back({day(5), "10:00:00", 555, 0, 3});
  for (const char* fop : {"T", "F"}) {
    SCOPED_TRACE(fop);
    testenv::TempDir tmp;
    std::string dir = tmp.path().string();
    db.write(dir);
    Form f;
    f.fop = fop;
    RunResult r = run(dir, f);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(stocks(dir), std::vector<double>{10});
    double want = std::string(fop) == "T" ? 0 : -1;
    EXPECT_EQ(column(dir, "compitem", "STK_F"), std::vector<double>{want});
    EXPECT_EQ(column(dir, "compras", "STK_F"), std::vector<double>{want});
  }
}

// Movements are taken in date order whatever their order in the file: a
// sale line or purchase stored after others of a later date, lines of one
// date far apart with many records of another month between them. STK_F is
// the running figure in date order, then record order within a date.
TEST(LurkoPasses, MovementsStoredOutOfDateOrder) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db;
  db.products = {{100, "F", 10}, {200, "F", 50}};
  auto sale = [&](double numero, Date fecha, double codigo, double cantid) {
    db.headers.push_back({"TK", numero, fecha});
    db.items.push_back({"TK", numero, fecha, codigo, cantid});
  };
  sale(1, day(7), 100, 1);
  for (int n = 2; n <= 81; ++n) sale(n, day(10, 4), 200, 1);  // another month
  sale(82, day(5), 100, 2);                                   // earlier date, stored later
  sale(83, day(7), 100, 3);                                   // same date as the first
  for (auto [fecha, cantidad] : {std::pair{day(7), 5.0}, std::pair{day(5), 1.0}}) {
    Purchase p;
    p.fecha = fecha;
    p.codigo = 100;
    p.cantidad = cantidad;
    db.purchases.push_back(p);
  }
  db.write(dir);
  ASSERT_EQ(run(dir, Form{}).status, 0);
  EXPECT_EQ(stocks(dir), (std::vector<double>{10, 50}));  // 10 - 1 - 2 - 3 + 1 + 5
  std::vector<double> stkF = column(dir, "compitem", "STK_F");
  ASSERT_EQ(stkF.size(), 83u);
  EXPECT_EQ(stkF[0], 7);
  EXPECT_EQ(stkF[1], -1);
  EXPECT_EQ(stkF[81], 8);
  EXPECT_EQ(stkF[82], 4);
  EXPECT_EQ(column(dir, "compras", "STK_F"), (std::vector<double>{10, 5}));
}

// Records marked deleted take part like any other: a deleted product is
// rebuilt, deleted movements are applied, a deleted header is still read.
TEST(LurkoPasses, DeletedRecordsTakePart) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db;
  db.products = {{100, "F", 10, true}, {200, "F", 10}};
  Header h{"N1", 1, day(5)};
  h.deleted = true;
  db.headers.push_back(h);
  Item n1{"N1", 1, day(5), 200, 3};
  db.items.push_back(n1);  // its deleted header is an N1: IGN1 skips it
  Item tk{"TK", 2, day(5), 100, 2};
  tk.deleted = true;
  db.items.push_back(tk);
  Purchase p;
  p.fecha = day(5);
  p.codigo = 100;
  p.cantidad = 5;
  p.deleted = true;
  db.purchases.push_back(p);
  LogRec l{day(5), "10:00:00", 100, 0, 1};
  l.deleted = true;
  db.log.push_back(l);
  db.write(dir);
  Form f;
  f.ign1 = "S";
  ASSERT_EQ(run(dir, f).status, 0);
  EXPECT_EQ(stocks(dir), (std::vector<double>{14, 10}));  // 10 - 2 + 5 + 1
  EXPECT_EQ(column(dir, "compitem", "STK_F"), (std::vector<double>{-1, 8}));
  EXPECT_EQ(column(dir, "compras", "STK_F"), std::vector<double>{13});
  auto rows = readTable(dir, "producto");
  EXPECT_TRUE(rows[0].at("_DELETED").log());
  EXPECT_TRUE(readTable(dir, "compitem")[1].at("_DELETED").log());
}

}  // namespace
