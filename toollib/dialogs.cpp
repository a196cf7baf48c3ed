/*
 * Draws the text screen's message boxes and its one-question prompt: MEDIO centres text, CARTEL_1G
 * frames a question with an edited answer, CARTEL_1 shows a timed notice, CARTEL_0 shows a one-key
 * notice, and CARTEL_3 shows a three-line box that waits for a key. Each box saves the area it
 * covers and the caller's colour, and restores them before returning. The exception is CARTEL_1
 * with `leave`, which stores the covered rows in the dynamic variables TEL_1_X and TEL_1_FILA. A
 * later CARTEL_12 puts those rows back.
 */
#include "toollib/dialogs.h"

#include <cmath>

#include "tables/context.h"
#include "tables/expression.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/keywait.h"
#include "toollib/screen.h"
#include "toollib/startup.h"

namespace dazad {

using tables::ctx;
using tables::Frame;
using tables::Value;

static std::string trimBoth(std::string_view s) {
  return std::string(tables::rtrim(tables::ltrim(s)));
}

// Pads the trimmed text with blanks so its middle falls on column `centre`. For example, "ABC"
// centred at 40 gets trunc(40 - 1.5) = 38 blanks, and a pad below zero becomes none.
std::string MEDIO(std::string_view text, double centre) {
  std::string t = trimBoth(text);
  double n = std::trunc(centre - double(t.size()) / 2.0);
  if (n < 0) n = 0;
  return std::string(size_t(n), ' ') + t;
}

// Uses the same centring but writes straight at `row`, cut to 78 characters and starting at column
// 0 at the least. Returns 0.
int MEDIO_1(std::string_view text, double centre, int row, std::string_view colour) {
  std::string t = trimBoth(text).substr(0, 78);
  double c = std::trunc(centre - double(t.size()) / 2.0);
  scr::writeAt(row, c < 0 ? 0 : int(c), t, colour);
  return 0;
}

// ---- CARTEL_1G ------------------------------------------------------------------------

static int rowOfWhere(std::string_view where) {
  // "1", "2" and "3" pick rows 2, 11 and 22. Any other text is read as a number and its absolute
  // value is the row, so "-7" gives 7.
  if (where == "1") return 2;
  if (where == "2") return 11;
  if (where == "3") return 22;
  return int(std::fabs(tables::val(where)));
}

// Half the width the answer takes on screen, for centring the question.
static int halfWidth(const Value& v) {
  if (v.isDate()) return 4;
  if (v.isText()) return int(v.str().size() / 2);
  if (v.isNumber()) {
    double n = v.num();
    // A whole number counts as 10 columns wide.
    if (n == std::trunc(n)) return 5;
    return int(tables::str(n, 13, 2).size() / 2);
  }
  return 4;
}

// With no answer given, the answer starts as a blank and Escape is refused. With no picture, the
// question is yes/no: it accepts S, N, 1 or 0 and returns logical true only for S or 1. The
// printer is switched off while the box is up and switched back on afterwards.
Value CARTEL_1G(std::string_view question, const Cartel1G& opt) {
  Frame f("CARTEL_1G");
  bool printer = scr::printerOn();
  if (printer) scr::setPrinterOn(false);
  bool escape = true;
  Value answer;
  if (!opt.answer) {
    escape = false;
    answer = Value::text(" ");
  } else {
    answer = *opt.answer;
  }
  if (opt.noEscape) escape = false;
  const bool yesNo = !opt.picture.has_value();
  const int half = halfWidth(answer);
  const int R = rowOfWhere(opt.where);
  const int last = scr::maxCol();
  for (int i = 0; i < 3; ++i) scr::beep(3000, 1);
  int curRow = scr::cursorRow(), curCol = scr::cursorCol();
  std::string colour = scr::colour();
  // Saves from up to three rows above the box so that the remark rows R-4 to R-2 are restored too.
  int top = std::max(0, R - 4);
  auto saved = scr::save(top, 0, R + 1, last);
  scr::setColour(opt.colour);
  scr::clear(R - 1, 0, R + 1, last);
  scr::frame(R - 1, 0, R + 1, last, 1);
  if (!opt.remark.empty()) {
    scr::setColour("r/gr*");
    scr::clear(std::max(0, R - 4), 0, std::max(0, R - 2), last);
    if (R - 3 >= 0) scr::writeAt(R - 3, 0, MEDIO(opt.remark, (last + 1) / 2));
    scr::setColour(opt.colour);
  }
  std::shared_ptr<void> form;
  // The open form's fields are set aside during the box's own edit and put back after it.
  if (scr::formActive()) form = scr::saveFormFields();
  // Centres the question left of the middle by the answer's half width plus 2, so question and
  // answer together sit near the centre.
  std::string shown = MEDIO(question, (last + 1) / 2 - 2 - half);
  scr::writeAt(R, 1, shown);

  // The answer is the dynamic variable es_ok while the box is up, so the
  // validity condition can name it.
  ctx().memvars.makePrivate("ES_OK", answer);
  scr::FieldEdit fe;
  fe.row = R;
  fe.col = 1 + int(shown.size()) + 1;
  fe.escape = escape;
  fe.var = "ES_OK";
  auto current = [] {
    const Value* v = ctx().memvars.find("ES_OK");
    return v ? *v : Value();
  };
  if (yesNo) {
    fe.picture = "@!";
    fe.valid = [&current] {
      Value v = current();
      std::string a = v.isText() ? trimBoth(v.str()) : std::string();
      return a == "S" || a == "N" || a == "1" || a == "0";
    };
  } else {
    fe.picture = *opt.picture;
    tables::ExpressionPtr cond =
        tables::compileExpression(opt.valid.empty() ? ".t." : opt.valid, ctx());
    fe.valid = [cond] { return cond->test(ctx()); };
  }
  f.line(__LINE__);
  bool accepted = scr::editField(fe);
  // On Escape the starting answer is returned, and a yes/no question then gives false.
  Value result = accepted ? current() : answer;
  if (form) scr::restoreFormFields(form);
  scr::setColour(colour);
  scr::restore(*saved);
  scr::setCursorPos(curRow, curCol);
  if (printer) scr::setPrinterOn(true);
  if (yesNo) {
    std::string a = accepted && result.isText() ? trimBoth(result.str()) : std::string();
    return Value::logical(a == "S" || a == "1");
  }
  return result;
}

bool CARTEL_1G_yes(std::string_view question, std::string_view colour) {
  Cartel1G o;
  o.colour = std::string(colour);
  return CARTEL_1G(question, o).log();
}

// ---- CARTEL_1 / CARTEL_12 / CARTEL_0 / CARTEL_3 ---------------------------------

const char* cartel1Colour(int second) {
  // Picks the colour by the quarter minute: seconds 0–14, 15–29, 30–44 and 45–59 each get their
  // own.
  if (second < 15) return "r+/g*";
  if (second < 30) return "gr+/r*";
  if (second < 45) return "w+/b*";
  return "r+/gr*";
}

void CARTEL_1(std::string_view text, bool leave, std::string_view where, bool beep,
              double seconds) {
  Frame f("CARTEL_1");
  // The first character of `where` picks row 2, 12 or 22. An empty or other value keeps row 12.
  int R = 12;
  if (!where.empty()) {
    if (where[0] == '1')
      R = 2;
    else if (where[0] == '2')
      R = 12;
    else if (where[0] == '3')
      R = 22;
  }
  std::string t(text.substr(0, std::min<size_t>(text.size(), 78)));
  const char* colour = cartel1Colour(int(clock().secondsOfDay()) % 60);
  auto& m = ctx().memvars;
  // Stores the covered rows as text in dynamic variables, so a box left up with `leave` can be
  // removed later by CARTEL_12 from another frame.
  m.assign("TEL_1_X", Value::text(scr::saveAsText(R - 1, 0, R + 1, 79)));
  m.assign("TEL_1_FILA", Value::number(R));
  std::string callerColour = scr::colour();
  scr::setColour(colour);
  scr::clear(R - 1, 0, R + 1, 79);
  scr::frame(R - 1, 0, R + 1, 79, 1);
  scr::writeAt(R, 1, MEDIO(t, 40));
  scr::setColour(callerColour);
  if (beep) scr::beep(3000, 1);
  if (leave) return;
  // A wait of exactly 4 seconds beeps once more, and any wait of one second or more pauses a
  // second before TECLA_N is called.
  if (seconds == 4) scr::beep(3000, 1);
  if (seconds >= 1) PAUSA(1);
  f.line(__LINE__);
  TECLA_N(seconds);
  CARTEL_12();
}

void CARTEL_12() {
  auto& m = ctx().memvars;
  const Value* fila = m.find("TEL_1_FILA");
  const Value* saved = m.find("TEL_1_X");
  // Does nothing when no area was stored, or when the two variables hold other types.
  if (!fila || !saved || !fila->isNumber() || !saved->isText()) return;
  int R = int(fila->num());
  scr::restoreFromText(R - 1, 0, R + 1, 79, saved->str());
}

void CARTEL_0(std::string_view text) {
  Frame f("CARTEL_0");
  auto saved = scr::save(11, 0, 13, 79);
  scr::setColour("gr+/b");
  scr::clear(11, 0, 13, 79);
  scr::frame(11, 0, 13, 79, 1);
  scr::writeAt(12, 1, MEDIO(text, 40));
  scr::setColour(ctxText("NORMAL"));
  scr::beep(3000, 1);
  f.line(__LINE__);
  TECLA_N(1);
  scr::restore(*saved);
}

void CARTEL_3(std::string_view l1, std::string_view l2, std::string_view l3,
              std::string_view colour, int key) {
  Frame f("CARTEL_3");
  std::string c = colour.empty() ? std::string("gr+/r") : std::string(colour);
  auto cut = [](std::string_view s) {
    return std::string(s.substr(0, std::min<size_t>(s.size(), 78)));
  };
  std::string callerColour = scr::colour();
  scr::Cursor shape = scr::cursor();
  scr::setCursor(scr::Cursor::None);
  auto saved = scr::save(10, 0, 14, 79);
  scr::setColour(c);
  scr::clear(10, 0, 14, 79);
  scr::frame(10, 0, 14, 79, 1);
  scr::writeAt(11, 1, MEDIO(cut(l1), 39));
  scr::writeAt(12, 1, MEDIO(cut(l2), 39));
  scr::writeAt(13, 1, MEDIO(cut(l3), 39));
  scr::beep(3000, 1);
  scr::beep(1000, 1);
  for (;;) {
    f.line(__LINE__);
    int k = TECLA_N();
    // Keeps reading until a key code from 1 to 999 arrives. When `key` is nonzero, it waits for
    // that key only.
    if (k > 0 && k < 1000 && (key == 0 || k == key)) break;
  }
  scr::setColour(callerColour);
  scr::restore(*saved);
  scr::setCursor(shape);
}

}  // namespace dazad
