/*
 * Drives Form on a headless console whose keys come from a script, and checks what read() returns,
 * what each field leaves in its MapVars variable, and what the screen shows. Each Harness owns one
 * Console and keeps a pointer to its backend, so tests can read its dumps and ask whether the
 * script was used up. Fields are declared with get or labelled before read() is called. Validity
 * and entry callbacks, key bindings and nested forms all run inside read(), and they see the field
 * being edited through readVar and activeForm. same() compares two Values by type and payload, and
 * show() prints one for failure messages.
 */
#include "console/form.h"

#include <gtest/gtest.h>

#include <sstream>

#include "console/headless_backend.h"
#include "tables/xbase_text.h"

namespace console {
namespace {

using tables::Value;

// One console per test. hb is a raw pointer to the backend whose ownership moves into the Console,
// so it stays usable only while c lives.
struct Harness {
  HeadlessBackend* hb;
  std::unique_ptr<Console> c;
  MapVars vars;
  explicit Harness(const std::string& keys) {
    auto b = std::make_unique<HeadlessBackend>(true);
    hb = b.get();
    hb->addKeys(keys);
    c = std::make_unique<Console>(std::move(b));
  }
  // Returns n cells of screen row r starting at column from. substr throws if from lies beyond the
  // row text.
  std::string row(int r, int from, int n) const {
    return c->screen().rowText(r).substr(size_t(from), size_t(n));
  }
};

// Values are equal only when their types match; then each type compares its own payload. Any other
// type counts as equal once the types agree.
bool same(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case tables::Type::C:
      return a.str() == b.str();
    case tables::Type::N:
      return a.num() == b.num();
    case tables::Type::D:
      return a.date() == b.date();
    case tables::Type::L:
      return a.log() == b.log();
    default:
      return true;
  }
}

// Text is quoted, so trailing blanks show in failure messages.
std::string show(const Value& v) {
  switch (v.type()) {
    case tables::Type::C:
      return "\"" + v.str() + "\"";
    case tables::Type::N:
      return std::to_string(v.num());
    case tables::Type::D:
      return "date " + std::to_string(v.date());
    case tables::Type::L:
      return v.log() ? ".T." : ".F.";
    default:
      return "NIL";
  }
}

// One field edited by one key script, with the expected read() result, variable and screen text
// afterwards.
struct EditCase {
  const char* what;
  Value start;
  const char* picture;
  const char* keys;
  bool confirm;
  bool result;        // read() result
  Value end;          // the variable afterwards
  const char* shown;  // the field on screen afterwards
};

// Worked case: under "confirm: a full field waits for Enter", a two-wide field typed "abc" keeps
// overwriting its last cell, so c replaces b and the field stores "ac". Under "@R", the field
// shows the dashes but stores only the 11 typed digits.
TEST(Form, EditingOneFieldTableOfCases) {
  const tables::Date d150324 = tables::makeDate(2024, 3, 15);
  const EditCase cases[] = {
      {"@! upper-cases as typed", Value::text("abc"), "@!", "xy{Enter}", false, true,
       Value::text("XYc"), "XYc"},
      {"no template keeps case", Value::text("    "), "", "ab{Enter}", false, true,
       Value::text("ab  "), "ab  "},
      {"9 takes digits, literals skipped", Value::text("00:00:00"), "99:99:99", "123456{Enter}",
       true, true, Value::text("12:34:56"), "12:34:56"},
      {"9 refuses letters", Value::text("00:00:00"), "99:99:99", "1a2{Enter}", false, true,
       Value::text("12:00:00"), "12:00:00"},
      {"X and literals", Value::text("             "), "XX-XXXXXXXX-X", "20123456783", false, true,
       Value::text("20-12345678-3"), "20-12345678-3"},
      {"@R stores without literals", Value::text("           "), "@R XX-XXXXXXXX-X", "20123456783",
       false, true, Value::text("20123456783"), "20-12345678-3"},
      {"! in the mask", Value::text("   "), "!!!", "cvl", false, true, Value::text("CVL"), "CVL"},
      {"number with decimals", Value::number(0), "999.99", "12.5{Enter}", false, true,
       Value::number(12.5), " 12.50"},
      {"number: first digit clears", Value::number(10), "@Z 999999.99", "7{Enter}", false, true,
       Value::number(7), "     7.00"},
      {"number kept with Enter", Value::number(10), "@Z 999999.99", "{Enter}", false, true,
       Value::number(10), "    10.00"},
      {"a key the form ignores is not the first key", Value::number(10), "@Z 999999.99",
       "{Alt+F10}{Ctrl+KP-}7{Enter}", false, true, Value::number(7), "     7.00"},
      {"@Z zero shows blank", Value::number(0), "@Z 9999", "{Enter}", false, true, Value::number(0),
       "    "},
      {"@Z typed number", Value::number(0), "@Z 9999", "42{Enter}", false, true, Value::number(42),
       "  42"},
      {"negative number", Value::number(0), "9999", "-5{Enter}", false, true, Value::number(-5),
       "  -5"},
      {"integer fills and leaves", Value::number(0), "99", "12", false, true, Value::number(12),
       "12"},
      {"@K clears on a typed key", Value::text("hello"), "@K", "x{Enter}", false, true,
       Value::text("x    "), "x    "},
      {"@K keeps after a cursor key", Value::text("hello"), "@K", "{Right}x{Enter}", false, true,
       Value::text("hxllo"), "hxllo"},
      {"backspace and delete", Value::text("abc "), "", "{End}{BS}{Home}{Del}{Enter}", false, true,
       Value::text("b   "), "b   "},
      {"insert mode shifts", Value::text("abcd"), "", "{Ins}x{Enter}", false, true,
       Value::text("xabc"), "xabc"},
      {"Ctrl+Y blanks to the end", Value::text("abcd"), "", "{Right}{Ctrl+Y}{Enter}", false, true,
       Value::text("a   "), "a   "},
      {"date in the date format", Value::date(0), "", "150324", false, true, Value::date(d150324),
       "15/03/24"},
      {"blank date is empty", Value::date(d150324), "", "{Ctrl+Y}{Enter}", false, true,
       Value::date(0), "  /  /  "},
      {"invalid date cannot be left", Value::date(0), "", "329924{Enter}{Esc}", false, false,
       Value::date(0), "  /  /  "},
      {"logical", Value::logical(false), "", "y", false, true, Value::logical(true), "T"},
      {"logical Y/N", Value::logical(true), "Y", "n{Enter}", true, true, Value::logical(false),
       "N"},
      {"confirm: a full field waits for Enter", Value::text("  "), "", "abc{Enter}", true, true,
       Value::text("ac"), "ac"},
      {"Esc abandons the field", Value::text("abc"), "@!", "xy{Esc}", false, false,
       Value::text("abc"), "abc"},
  };
  // Each case gets a fresh console and variable, so no keys or state leak from one case to the
  // next.
  for (const auto& k : cases) {
    Harness h(k.keys);
    h.vars["V"] = k.start;
    FormOptions opt;
    opt.confirm = k.confirm;
    Form f(*h.c, h.vars, opt);
    f.get(2, 10, "V", k.picture);
    EXPECT_EQ(f.read(), k.result) << k.what;
    EXPECT_TRUE(same(h.vars["V"], k.end)) << k.what << ": " << show(h.vars["V"]);
    // The shown text is compared over its own length from column 10 of row 2, where the field was
    // placed.
    EXPECT_EQ(h.row(2, 10, int(strlen(k.shown))), k.shown) << k.what;
    // A script with keys left over would mean read() ended earlier than the case expects.
    EXPECT_TRUE(h.hb->scriptDone()) << k.what;
  }
}

// A key the template refuses, or a date that is no calendar date, says why
// on the top row (at its right end) until the next key; the value stays for
// correction. With the status line off nothing is written there.
TEST(Form, RefusalsSayWhyOnTheTopRow) {
  const tables::Date d280224 = tables::makeDate(2024, 2, 28);
  struct Case {
    const char* what;
    Value start;
    const char* picture;
    // The {Dump} captures the screen while the refusal message is still up.
    const char* keys;  // {Dump} while the refusal is up
    bool statusLine;
    // Empty means row 0 must stay blank in the dump.
    const char* said;   // UTF-8, at the right end of row 0 ("" none)
    const char* field;  // the field as the dump shows it then
    Value end;
  } cases[] = {
      {"a letter where a digit goes", Value::text("00:00:00"), "99:99:99", "1a{Dump}2{Enter}", true,
       "Sólo dígitos", "10:00:00", Value::text("12:00:00")},
      {"a lower-case letter in a Y/N mask", Value::text(" "), "Y", "s{Dump}y", true, "Sólo Y o N",
       " ", Value::text("Y")},
      {"a digit where a letter goes", Value::text("  "), "AA", "1{Dump}ab", true, "Sólo letras",
       "  ", Value::text("ab")},
      {"a sign among letters and digits", Value::text(" "), "N", "-{Dump}x", true,
       "Sólo letras y dígitos", " ", Value::text("x")},
      {"a letter in a number", Value::number(0), "999", "7x{Dump}{Enter}", true, "Sólo dígitos",
       "7  ", Value::number(7)},
      {"a letter in a logical", Value::logical(false), "", "x{Dump}t", true, "Sólo T, F, Y o N",
       "F", Value::logical(true)},
      {"31/02 is no date: kept for correction", Value::date(0), "", "310224{Dump}28{Enter}", true,
       "Fecha inválida", "31/02/24", Value::date(d280224)},
      {"status line off: nothing said", Value::date(0), "", "310224{Dump}28{Enter}", false, "",
       "31/02/24", Value::date(d280224)},
  };
  // Every case must still end with read() true, because each refusal is followed by keys that
  // correct the value.
  for (const auto& k : cases) {
    Harness h(k.keys);
    h.c->setStatusLine(k.statusLine);
    h.vars["V"] = k.start;
    Form f(*h.c, h.vars);
    f.get(2, 10, "V", k.picture);
    EXPECT_TRUE(f.read()) << k.what;
    // Exactly one dump per case, taken at the {Dump} key.
    ASSERT_EQ(h.hb->dumps().size(), 1u) << k.what;
    std::istringstream dump(h.hb->dumps()[0]);
    std::string row0, row1, row2;
    std::getline(dump, row0);
    std::getline(dump, row1);
    std::getline(dump, row2);
    // Without this padding, substr(10, ...) on a short dump row could throw or compare too few
    // cells.
    row2.resize(std::max<size_t>(row2.size(), 40), ' ');  // the dump cuts trailing blanks
    std::string said = k.said;
    if (said.empty()) {
      EXPECT_EQ(row0, "") << k.what;
    } else {
      // Right-aligned: the text ends in the last column (80 cells).
      EXPECT_EQ(tables::utf8ToCp850(row0).size(), 80u) << k.what << ": " << row0;
      EXPECT_EQ(row0.substr(row0.size() - said.size()), said) << k.what << ": " << row0;
    }
    EXPECT_EQ(row2.substr(10, strlen(k.field)), k.field) << k.what;
    EXPECT_TRUE(same(h.vars["V"], k.end)) << k.what << ": " << show(h.vars["V"]);
    // The live screen, after the whole script ran, must have a blank top row: the message went
    // away at the next key.
    EXPECT_EQ(h.row(0, 0, 80), std::string(80, ' ')) << k.what;  // gone with the next key
  }
}

// With confirm off, typing past the end moves on. A takes "ab", the c lands in B as "c ", and
// Enter on the last field ends read().
TEST(Form, ConfirmOffTypingPastTheEndMovesOn) {
  Harness h("abc{Enter}");
  h.vars["A"] = Value::text("  ");
  h.vars["B"] = Value::text("  ");
  Form f(*h.c, h.vars, FormOptions{false, true, {}});
  f.get(0, 0, "A").get(1, 0, "B");
  EXPECT_TRUE(f.read());
  EXPECT_EQ(h.vars["A"].str(), "ab");
  EXPECT_EQ(h.vars["B"].str(), "c ");
}

// @S5 shows a five-cell window of a ten-character value, and ! upper-cases the typed z.
TEST(Form, ScrollingWindowShowsTheCursorsPart) {
  Harness h("{Right 7}Z{F9}{Enter}");
  h.vars["L"] = Value::text("abcdefghij");
  Form f(*h.c, h.vars);
  f.labelled(2, 0, "Lista", "L", "@S5!");
  EXPECT_EQ(h.row(2, 0, 12), "Lista abcde ");
  std::string during;
  h.c->bindKey(key::kF9, [&] { during = h.row(2, 6, 6); });
  EXPECT_TRUE(f.read());
  // The cursor reaches position 7, and typing Z moves it to 8, so the window shows positions 4 to
  // 8, "efgZi".
  EXPECT_EQ(during, "efgZi ");
  EXPECT_EQ(h.vars["L"].str(), "abcdefgZij");
  // After read() the window is back at the start of the text.
  EXPECT_EQ(h.row(2, 6, 6), "abcde ");
  // The field begins at column 6, after "Lista ", and is five cells wide: 6 + 5 = 11.
  EXPECT_EQ(f.endCol(0), 11);
}

// A scroll width wider than any screen (a template read from a table) is
// taken as the text's own width, not as a number that overflows.
TEST(Form, ScrollWidthBeyondAnyScreen) {
  // End lands on the last character, and Z replaces the j. The whole ten-character text is shown
  // because the width falls back to the text's own width.
  Harness h("{End}Z{Enter}");
  h.vars["L"] = Value::text("abcdefghij");
  Form f(*h.c, h.vars);
  f.labelled(2, 0, "Lista", "L", "@S88888888888888888888813");
  EXPECT_TRUE(f.read());
  EXPECT_EQ(h.vars["L"].str(), "abcdefghiZ");
  EXPECT_EQ(h.row(2, 0, 17), "Lista abcdefghiZ ");
}

// The first Enter is refused because the validity sees "X"; the typed s then overwrites that cell,
// and "S" passes.
TEST(Form, ValidityHoldsTheFieldAndSeesTheNewValue) {
  Harness h("x{Enter}s{Enter}{Enter}");
  h.vars["OPT"] = Value::text(" ");
  h.vars["NEXT"] = Value::text("n");
  std::vector<std::string> seen;
  Form f(*h.c, h.vars, FormOptions{true, true, {}});
  f.get(0, 0, "OPT", "@!", [&] {
    seen.push_back(h.vars["OPT"].str());
    return h.vars["OPT"].str() == "S" || h.vars["OPT"].str() == "N";
  });
  f.get(1, 0, "NEXT");
  EXPECT_TRUE(f.read());
  EXPECT_EQ(seen, (std::vector<std::string>{"X", "S"}));
  EXPECT_EQ(h.vars["OPT"].str(), "S");
}

// C's entry condition returns false, so every move onto C skips past it in the direction of
// travel.
TEST(Form, EntryConditionsNavigationAndEnd) {
  // Fields A B C D; C is never entered. Down on the last field stays.
  Harness h("1{Down}2{Down}4{Down}{Up}b{Enter}{Enter}");
  for (const char* n : {"A", "B", "C", "D"}) h.vars[n] = Value::text("-");
  std::vector<std::string> entered;
  Form f(*h.c, h.vars, FormOptions{true, true, {}});
  for (int i = 0; i < 4; ++i) {
    std::string n(1, char('A' + i));
    f.get(i, 0, n, "", {}, [&, n] {
      entered.push_back(n);
      return n != "C";
    });
  }
  EXPECT_TRUE(f.read());
  EXPECT_EQ(h.vars["A"].str(), "1");
  EXPECT_EQ(h.vars["B"].str(), "b");
  EXPECT_EQ(h.vars["C"].str(), "-");
  EXPECT_EQ(h.vars["D"].str(), "4");
  // Trace: A, B, then C refused so D; Down on D re-enters D; Up reaches C (refused), then B; Enter
  // reaches C (refused), then D; the final Enter ends the read.
  EXPECT_EQ(entered, (std::vector<std::string>{"A", "B", "C", "D", "D", "C", "B", "C", "D"}));
}

// The second FormOptions member turns Esc handling off, so Esc is ignored, 1 fills the field and
// Enter ends the read.
TEST(Form, EscWithEscapeOffDoesNothing) {
  Harness h("{Esc}1{Enter}");
  h.vars["Y"] = Value::text(" ");
  Form f(*h.c, h.vars, FormOptions{true, false, {}});
  f.get(0, 0, "Y", "@!");
  EXPECT_TRUE(f.read());
  EXPECT_EQ(h.vars["Y"].str(), "1");
  EXPECT_EQ(h.c->lastKey(), key::kEnter);
}

// A was committed with Enter before Esc. B's typed zz is dropped and B keeps its starting blanks.
TEST(Form, EscKeepsEarlierFieldsAndTheCallerSeesEsc) {
  Harness h("ab{Enter}zz{Esc}");
  h.vars["A"] = Value::text("  ");
  h.vars["B"] = Value::text("  ");
  Form f(*h.c, h.vars, FormOptions{true, true, {}});
  f.get(0, 0, "A").get(1, 0, "B");
  EXPECT_FALSE(f.read());
  EXPECT_EQ(h.c->lastKey(), key::kEsc);
  EXPECT_EQ(h.vars["A"].str(), "ab");
  EXPECT_EQ(h.vars["B"].str(), "  ");
}

// F4 records the current variable and fills the field. Each % replaces the pending keys with
// Enter, moving to the next field or ending the read.
TEST(Form, BoundKeysSeeTheFieldAndMayFillIt) {
  // F4 picks a value for the field being edited; % stands for Enter.
  Harness h("{F4}%x{F1}%");
  h.vars["CLIENTE"] = Value::text("      ");
  h.vars["NOMBRE"] = Value::text("    ");
  std::vector<std::string> names;
  Form f(*h.c, h.vars, FormOptions{true, true, {}});
  f.get(0, 0, "cliente").get(1, 0, "nombre");
  h.c->bindKey(key::kF4, [&] {
    names.push_back(h.c->readVar());
    h.c->activeForm()->setCurrentValue(Value::text("000123"));
  });
  h.c->bindKey(key::kF1, [&] { names.push_back(h.c->readVar()); });
  h.c->bindKey('%', [&] { h.c->pushKeys({key::kEnter}, true); });
  EXPECT_TRUE(f.read());
  EXPECT_EQ(h.vars["CLIENTE"].str(), "000123");
  EXPECT_EQ(h.vars["NOMBRE"].str(), "x   ");
  // The names were declared in lower case, yet readVar reports them in upper case.
  EXPECT_EQ(names, (std::vector<std::string>{"CLIENTE", "NOMBRE"}));
  // Once read() has returned, no field is active.
  EXPECT_EQ(h.c->readVar(), "");
}

// The inner form q runs inside the outer validity callback. readVar switches to ES_OK while q runs
// and back to A after it.
TEST(Form, NestedBoxLeavesTheCallersFormIntact) {
  // The validity routine of the first field opens a question box with a
  // form of its own; the caller's form goes on with its own fields.
  Harness h("a{Enter}s{Enter}b{Enter}");
  h.vars["A"] = Value::text(" ");
  h.vars["B"] = Value::text(" ");
  std::vector<std::string> names;
  Form outer(*h.c, h.vars, FormOptions{true, true, {}});
  outer.get(0, 0, "A", "", [&] {
    names.push_back(h.c->readVar());
    std::string saved = h.c->save(10, 0, 12, 79);
    MapVars box;
    box["ES_OK"] = Value::text(" ");
    Form q(*h.c, box, FormOptions{true, true, {}});
    h.c->frame(10, 0, 12, 79, FrameType::Single);
    q.get(11, 5, "es_ok", "@!", [&] {
      names.push_back(h.c->readVar());
      return true;
    });
    bool yes = q.read() && box["ES_OK"].str() == "S";
    h.c->restore(10, 0, 12, 79, saved);
    names.push_back(h.c->readVar());
    return yes;
  });
  outer.get(1, 0, "B");
  EXPECT_TRUE(outer.read());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "ES_OK", "A"}));
  EXPECT_EQ(h.vars["A"].str(), "a");
  EXPECT_EQ(h.vars["B"].str(), "b");
  // restore puts back the blank rows saved before the frame was drawn.
  EXPECT_EQ(h.row(10, 0, 3), "   ");
}

// The label takes its own colour g+/n (10 on 0), and the field takes the enhanced slot GR+/R (14
// on 4). The date shows day first.
TEST(Form, FieldsShowInTheEnhancedColourAndLabelsInTheirOwn) {
  Harness h("");
  h.c->setColour("w+/b,gr+/r");
  h.vars["FEC1"] = Value::date(tables::makeDate(2024, 1, 2));
  Form f(*h.c, h.vars);
  f.labelled(0, 0, "Fecha Inicial", "FEC1", "", {}, {}, "g+/n");
  EXPECT_EQ(h.row(0, 0, 22), "Fecha Inicial 02/01/24");
  EXPECT_EQ(h.c->screen().at(0, 0).attr, makeAttr(10, 0));
  EXPECT_EQ(h.c->screen().at(0, 14).attr, makeAttr(14, 4));
}

}  // namespace
}  // namespace console
