// The stock rebuild's form as the operator sees it: every label, field and
// colour in its place on a screen cleared in bright white on blue; Esc
// leaves every file as it was; one-letter fields turn letters to upper case
// and cannot be left with a letter they do not accept.
#include <gtest/gtest.h>

#include "tests/apps/lurko_fixture.h"

using namespace lfix;

namespace {

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The screens of a dump, split at the form feeds.
std::vector<std::string> screens(const std::string& dump) {
  std::vector<std::string> out(1);
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);) {
    if (l == "\f")
      out.emplace_back();
    else
      out.back() += l + "\n";
  }
  return out;
}

// Text of a plain dump line at a column (UTF-8 dump of CP850 cells: the
// texts checked here are ASCII, so bytes are columns).
std::string at(const std::vector<std::string>& lines, int row, int col, size_t len) {
  if (size_t(row) >= lines.size() || lines[size_t(row)].size() < size_t(col)) return {};
  return lines[size_t(row)].substr(size_t(col), len);
}

TEST(LurkoForm, LayoutColoursAndEscLeaveEveryFileAsItWas) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db;
  db.products = {{100, "F", 10}};
  db.write(dir);
  auto before = snapshot(dir);

  RunResult colour = run(dir, "{Dump}{Esc}", true);
  ASSERT_EQ(colour.status, 0) << colour.output;
  RunResult plain = run(dir, "{Dump}{Esc}");
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(snapshot(dir), before);

  auto pages = screens(plain.screen);
  ASSERT_EQ(pages.size(), 2u) << plain.screen;
  auto form = splitLines(pages[0]);
  // The screen after Esc is cleared.
  EXPECT_EQ(pages[1].find_first_not_of('\n'), std::string::npos) << pages[1];

  const std::string today =
      tables::dtoc(tables::today(), tables::DateStyle{tables::DateStyle::DMY, '/', false, 1933});
  struct Cell {
    int row, col;
    std::string text;
    const char* colour;  // nullptr: the screen's w+/b; "": a field (not checked)
  };
  const std::vector<Cell> cells = {
      {0, 25, "TODO EL MUNDO AFUERA!!!", "gr+/b"},
      {1, 5, "Modo Reseteo Stk", "gr+/b"},
      {2, 5, "A: Solo Pone Stk En Cero", nullptr},
      {3, 5, "B: Pone Stk En Cero y Toma Stk Desde VIEJO.DBF", nullptr},
      {4, 5, "C: Parte del Stk Actual", nullptr},
      {5, 5, "Y Obviamente Procesa Los Movimientos!!!", nullptr},
      {6, 5, std::string(46, '-'), nullptr},
      {8, 5, "Fecha Inicial", nullptr},
      {8, 19, today, ""},
      {8, 30, "Fecha Final", nullptr},
      {8, 42, today, ""},
      {9, 5, "Hora  Inicial", nullptr},
      {9, 19, "00:00:00", ""},
      {9, 30, "Hora  Final", nullptr},
      {9, 42, "23:59:59", ""},
      {11, 5, "Que Procesa (C V L)", "r+/b"},
      {11, 25, "CVL", ""},
      {12, 5, "<D>irecta o <I>nversa? D", nullptr},
      {13, 5, "Ignorar N1 (anulaciones de TK) N", nullptr},
      {15, 5, "Usar PRODUCTO.LRK", "r+/b"},
      {15, 23, "N", ""},
      {16, 5, "Modo Reseteo Stk?", "gr+/b"},
      {16, 23, "C", ""},
      {17, 5, "Actualiza STK_F? S", nullptr},
      {18, 5, "<F>armacia  <P>erfumeria  <T>odos", "g+/b"},
      {18, 39, "T", ""},
      {20, 5, "Solo Para Los Que Estan En QUENDAL4? N", nullptr},
      {21, 5, "Ignorar Inventarios S", nullptr},
  };
  auto attrs = dumpColours(screens(colour.screen)[0]);
  const console::Attr screenColour = console::parseColourSlot("w+/b");
  for (const auto& c : cells) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(at(form, c.row, c.col, c.text.size()), c.text);
    EXPECT_EQ(at(form, c.row, c.col - 1, 1), " ");  // one blank before every text
    if (c.colour && !*c.colour) continue;
    // Labels only: the value after a label of one line is a field.
    size_t len = c.text.size();
    if (!c.colour && c.text.size() > 2 && c.text[c.text.size() - 2] == ' ' && c.row >= 12) len -= 2;
    console::Attr want = c.colour ? console::parseColourSlot(c.colour) : screenColour;
    ASSERT_LT(size_t(c.row), attrs.size());
    for (size_t i = 0; i < len; ++i)
      EXPECT_EQ(int(attrs[size_t(c.row)].at(size_t(c.col) + i)), int(want)) << "column " << i;
  }
  // The rest of the screen is blank in the screen colour.
  EXPECT_EQ(int(attrs[24].at(79)), int(screenColour));
  EXPECT_EQ(int(attrs[7].at(0)), int(screenColour));
}

// Letters are upper-cased as typed; a letter a field does not accept keeps
// the operator on it until an accepted one is typed.
TEST(LurkoForm, OneLetterFieldsRefuseLettersTheyDoNotAccept) {
  testenv::TempDir tmp;
  std::string dir = tmp.path().string();
  Db db;
  db.products = {{100, "F", 10}, {200, "P", 20}};
  db.headers.push_back({"TK", 1, day(5)});
  db.items.push_back({"TK", 1, day(5), 100, 1});
  db.items.push_back({"TK", 1, day(5), 200, 1});
  db.write(dir);
  Form f;
  std::string keys = Form::dateKeys(f.desde) + "{Enter}" + Form::dateKeys(f.hasta) +
                     "{Enter}{Enter}{Enter}v  {Enter}"
                     "x{Enter}{Dump}i{Enter}"   // DOI: X refused, then I
                     "{Enter}{Enter}"           // IGN1, USAR_LRK
                     "d{Enter}{Dump}a{Enter}"   // RESETEA: D refused, then A
                     "{Enter}"                  // ACT_STKF
                     "p{Enter}{Enter}{Enter}";  // FOP p taken as P
  RunResult r = run(dir, keys);
  ASSERT_EQ(r.status, 0) << r.output << r.screen;
  auto pages = screens(r.screen);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(at(splitLines(pages[0]), 12, 28, 1), "X");
  EXPECT_EQ(at(splitLines(pages[1]), 12, 28, 1), "I");
  EXPECT_EQ(at(splitLines(pages[1]), 16, 23, 1), "D");
  // Mode A on perfumery, sales undone: the pharmacy product keeps its stock.
  EXPECT_EQ(stocks(dir), (std::vector<double>{10, 1}));
}

}  // namespace
