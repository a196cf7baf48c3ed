/*
 * Runs entry forms whose fields are each tied by name to a variable in a FieldVars store. A
 * picture is parsed into function flags and a mask. prepare() takes the field's type from the
 * variable's current value and completes the mask; load() renders a value into the field's edit
 * buffer by that mask, and value() turns the buffer back into a value. edit() handles the keys of
 * one field until an exit key; leave() stores the value and runs the field's valid condition;
 * read() moves between fields by exit direction, skipping fields whose when condition is false.
 * While reading, the form sits on the console's form stack, and refusal messages are drawn over
 * the top row and later restored.
 */
#include "console/form.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace console {

using tables::Type;
using tables::Value;

// Names are matched upper-cased (ASCII), so "total" and "TOTAL" are one variable; an unknown name
// gives a nil Value.
Value MapVars::get(std::string_view name) const {
  auto it = vars_.find(tables::upperAscii(name));
  return it == vars_.end() ? Value() : it->second;
}

void MapVars::set(std::string_view name, const Value& v) { vars_[tables::upperAscii(name)] = v; }

namespace {

// Mask letters mark the positions the operator types into; any other mask character is a literal
// kept in the buffer.
bool isMaskLetter(char c) {
  switch (c) {
    case '9':
    case '#':
    case 'A':
    case 'N':
    case 'X':
    case '!':
    case 'L':
    case 'Y':
      return true;
    default:
      return false;
  }
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes 0x80 and above count as letters, so CP850 accented letters pass 'A' and 'N' positions.
bool isLetter(unsigned char c) { return std::isalpha(c) || c >= 0x80; }

// Refusal texts of the status line (CP850).
constexpr const char* kOnlyDigits = "S\xA2lo d\xA1gitos";
constexpr const char* kOnlyLetters = "S\xA2lo letras";
constexpr const char* kOnlyLettersDigits = "S\xA2lo letras y d\xA1gitos";
constexpr const char* kOnlyLogical = "S\xA2lo T, F, Y o N";
constexpr const char* kOnlyYesNo = "S\xA2lo Y o N";
constexpr const char* kBadDate = "Fecha inv\xA0lida";

// The fewest decimals, 0 to 4, at which rounding half away leaves n unchanged: 12.5 gives 1 and 3
// gives 0. A value needing more than 4 gives 4.
int decimalsOf(double n) {
  for (int d = 0; d <= 4; ++d)
    if (tables::roundHalfAway(n, d) == n) return d;
  return 4;
}

}  // namespace

Form::Form(Console& c, FieldVars& vars, FormOptions opt) : con_(c), vars_(vars), opt_(opt) {}

Form::~Form() { con_.popForm(this); }

// Function letters run from '@' to the first blank, and the rest is the mask: "@!S20 XXX" sets
// upper and a scroll of 20 with mask "XXX". A picture not starting with '@' is all mask, and
// unknown function letters are ignored.
Form::Picture Form::parsePicture(const std::string& p) {
  Picture pic;
  size_t i = 0;
  if (!p.empty() && p[0] == '@') {
    i = 1;
    while (i < p.size() && p[i] != ' ') {
      char c = char(std::toupper((unsigned char)p[i]));
      if (c == '!')
        pic.upper = true;
      else if (c == 'Z')
        pic.zeroBlank = true;
      else if (c == 'K')
        pic.clearFirst = true;
      else if (c == 'R')
        pic.raw = true;
      else if (c == 'S') {
        int n = 0;
        // Digits beyond any screen's width are read but keep the width at
        // 9999 (no overflow).
        while (i + 1 < p.size() && isDigit(p[i + 1])) n = std::min(n * 10 + (p[++i] - '0'), 9999);
        // "S" without digits leaves scroll at 0, which show() treats as no scrolling.
        pic.scroll = n;
      }
      ++i;
    }
    if (i < p.size()) ++i;  // the blank between functions and mask
  }
  pic.mask = p.substr(std::min(i, p.size()));
  return pic;
}

// A nil variable makes a text field. A number without a mask gets ten integer 9s plus the decimals
// its current value needs, so 12.5 gives "9999999999.9". A date field always takes its mask from
// the date style, overriding the picture: the digits of a formatted sample date become 9s.
void Form::prepare(Field& f) {
  Value v = vars_.get(f.name);
  f.type = v.isNil() ? Type::C : v.type();
  if (f.type == Type::N && f.pic.mask.empty()) {
    int d = decimalsOf(v.num());
    f.pic.mask = std::string(10, '9') + (d ? "." + std::string(size_t(d), '9') : "");
  }
  if (f.type == Type::N) {
    size_t dot = f.pic.mask.find('.');
    f.decimals = 0;
    // Decimals count the '9' and '#' positions after the mask's dot.
    if (dot != std::string::npos)
      for (size_t i = dot + 1; i < f.pic.mask.size(); ++i)
        if (f.pic.mask[i] == '9' || f.pic.mask[i] == '#') ++f.decimals;
  }
  if (f.type == Type::D) {
    std::string shape = tables::dtoc(tables::makeDate(2000, 1, 1), opt_.dateStyle);
    for (char& c : shape)
      if (isDigit(c)) c = '9';
    f.pic.mask = shape;
  }
  if (f.type == Type::L && f.pic.mask.empty()) f.pic.mask = "L";
  load(f, v);
}

// Fills f.buf from v following the mask; a value of the wrong kind loads as zero, empty date,
// false or empty text.
void Form::load(Field& f, const Value& v) {
  const std::string& mask = f.pic.mask;
  switch (f.type) {
    case Type::N: {
      double n = v.isNumber() ? v.num() : 0;
      int digits = 0;
      for (char c : mask)
        if (c == '9' || c == '#' || c == '.') ++digits;
      // The number is formatted as wide as the mask's digit and dot positions, then copied into
      // them from the right.
      std::string s = tables::str(n, digits, f.decimals);
      std::string out(mask.size(), ' ');
      int si = int(s.size()) - 1;
      for (int i = int(mask.size()) - 1; i >= 0; --i) {
        char m = mask[size_t(i)];
        if (m == '9' || m == '#' || m == '.') {
          out[size_t(i)] = si >= 0 ? s[size_t(si--)] : ' ';
        } else {
          // A literal (such as a comma) shows only while a digit or minus sign is still to be
          // placed on its left. Mask "99,999" with 12 gives "    12", not "  , 12".
          bool more = false;
          for (int k = si; k >= 0; --k)
            if (isDigit(s[size_t(k)]) || s[size_t(k)] == '-') more = true;
          out[size_t(i)] = more ? m : ' ';
        }
      }
      f.buf = out;
      break;
    }
    case Type::D:
      f.buf = tables::dtoc(v.isDate() ? v.date() : 0, opt_.dateStyle);
      break;
    case Type::L: {
      bool b = v.isLogical() && v.log();
      // A mask starting with Y shows the value as Y/N, otherwise as T/F.
      bool yn = !mask.empty() && std::toupper((unsigned char)mask[0]) == 'Y';
      f.buf = yn ? (b ? "Y" : "N") : (b ? "T" : "F");
      break;
    }
    default: {
      std::string s = v.isText() ? v.str() : std::string();
      // With @R the text fills only mask-letter positions, literals are put between, and text
      // beyond the mask is appended.
      if (f.pic.raw) {
        std::string out;
        size_t si = 0;
        for (char m : mask) out += isMaskLetter(m) ? (si < s.size() ? s[si++] : ' ') : m;
        if (si < s.size()) out += s.substr(si);
        f.buf = out;
      } else {
        // Without @R the buffer is as wide as the longer of text and mask, and mask literals
        // overwrite the text at their positions.
        size_t w = std::max(s.size(), mask.size());
        s.resize(w, ' ');
        for (size_t i = 0; i < mask.size(); ++i)
          if (!isMaskLetter(mask[i])) s[i] = mask[i];
        f.buf = s;
      }
    }
  }
}

// Numbers keep only digits and dots, and a minus anywhere makes them negative: " -1,234.50" gives
// -1234.5. A date buffer with no digits is the empty date and is accepted. Digits that ctod turns
// into 0 set *ok to false. With @R, literal positions are dropped from text.
Value Form::value(const Field& f, bool* ok) const {
  *ok = true;
  switch (f.type) {
    case Type::N: {
      std::string compact;
      bool neg = false;
      for (char c : f.buf) {
        if (c == '-')
          neg = true;
        else if (isDigit(c) || c == '.')
          compact += c;
      }
      double n = tables::val(compact);
      return Value::number(neg ? -n : n);
    }
    case Type::D: {
      bool any = std::any_of(f.buf.begin(), f.buf.end(), [](char c) { return isDigit(c); });
      if (!any) return Value::date(0);
      tables::Date d = tables::ctod(f.buf, opt_.dateStyle);
      if (d == 0) *ok = false;
      return Value::date(d);
    }
    case Type::L: {
      // load() always leaves one character in a logical buffer, so index 0 exists.
      char c = char(std::toupper((unsigned char)f.buf[0]));
      return Value::logical(c == 'T' || c == 'Y');
    }
    default: {
      if (!f.pic.raw) return Value::text(f.buf);
      std::string out;
      for (size_t i = 0; i < f.buf.size(); ++i)
        if (i >= f.pic.mask.size() || isMaskLetter(f.pic.mask[i])) out += f.buf[i];
      return Value::text(out);
    }
  }
}

// Positions beyond the mask are editable only in text fields, whose buffer can be wider than the
// mask. In number fields only '9' and '#' are editable, so the cursor skips the dot and commas.
bool Form::editable(const Field& f, int pos) const {
  if (pos < 0 || pos >= width(f)) return false;
  const std::string& m = f.pic.mask;
  if (size_t(pos) >= m.size()) return f.type == Type::C;
  char c = m[size_t(pos)];
  if (f.type == Type::N) return c == '9' || c == '#';
  return isMaskLetter(c);
}

// Number, date and logical fields check only the character class of their type. Text positions
// beyond the mask, or under X, '!' or any literal, take any printable byte.
bool Form::accepts(const Field& f, int pos, unsigned char ch) const {
  if (ch < 32 || ch == 127) return false;
  switch (f.type) {
    case Type::N:
      return isDigit(ch) || ch == '-' || ch == '+' || ch == ' ';
    case Type::D:
      return isDigit(ch) || ch == ' ';
    case Type::L:
      return std::strchr("TFYNtfyn", ch) != nullptr;
    default:
      break;
  }
  if (size_t(pos) >= f.pic.mask.size()) return true;
  switch (f.pic.mask[size_t(pos)]) {
    case '9':
      return isDigit(ch);
    case '#':
      return isDigit(ch) || ch == ' ' || ch == '+' || ch == '-';
    case 'A':
      return isLetter(ch);
    case 'N':
      return isLetter(ch) || isDigit(ch);
    case 'L':
      return std::strchr("TFYNtfyn", ch) != nullptr;
    case 'Y':
      return std::strchr("YNyn", ch) != nullptr;
    default:
      return true;
  }
}

// Chooses the status message that matches the check accepts() made at the same position. Text
// positions under '9', '#' or other masks get the digits-only message.
const char* Form::refusal(const Field& f, int pos) const {
  switch (f.type) {
    case Type::N:
    case Type::D:
      return kOnlyDigits;
    case Type::L:
      return kOnlyLogical;
    default:
      break;
  }
  switch (size_t(pos) < f.pic.mask.size() ? f.pic.mask[size_t(pos)] : 'X') {
    case 'A':
      return kOnlyLetters;
    case 'N':
      return kOnlyLettersDigits;
    case 'L':
      return kOnlyLogical;
    case 'Y':
      return kOnlyYesNo;
    default:
      return kOnlyDigits;
  }
}

// Only one message shows at a time. The covered cells are saved before drawing, so that
// clearStatus() can put them back. A statusCol_ of -1 means that nothing is shown.
void Form::status(std::string_view text) {
  clearStatus();
  if (!con_.statusLine() || text.empty()) return;
  const int col = std::max(0, con_.cols() - int(text.size()));
  statusSaved_ = con_.save(0, col, 0, con_.maxCol());
  statusCol_ = col;
  con_.draw(0, col, text.substr(0, size_t(con_.cols())), con_.attr());
}

void Form::clearStatus() {
  if (statusCol_ < 0) return;
  con_.restore(0, statusCol_, 0, con_.maxCol(), statusSaved_);
  statusCol_ = -1;
  statusSaved_.clear();
}

// The first editable position, or 0 when the field has none.
int Form::firstPos(const Field& f) const { return nextPos(f, -1) == -1 ? 0 : nextPos(f, -1); }

int Form::lastPos(const Field& f) const {
  for (int p = width(f) - 1; p >= 0; --p)
    if (editable(f, p)) return p;
  return 0;
}

int Form::nextPos(const Field& f, int pos) const {
  for (int p = pos + 1; p < width(f); ++p)
    if (editable(f, p)) return p;
  return -1;
}

int Form::prevPos(const Field& f, int pos) const {
  for (int p = pos - 1; p >= 0; --p)
    if (editable(f, p)) return p;
  return -1;
}

bool Form::hasLiterals(const Field& f) const {
  for (int p = 0; p < width(f); ++p)
    if (!editable(f, p)) return true;
  return false;
}

void Form::blank(Field& f) {
  for (int p = 0; p < width(f); ++p)
    if (editable(f, p)) f.buf[size_t(p)] = ' ';
}

// An inactive number field with @Z and a zero value is drawn blank. When scroll is narrower than
// the buffer, only scroll cells are drawn, and the offset moves just enough to keep the cursor in
// view. With width 30, scroll 10, offset 0 and the cursor at 12, the offset becomes 3. Leaving the
// field resets the offset to 0.
void Form::show(Field& f, int cursor, bool active) {
  std::string text = f.buf;
  if (!active && f.type == Type::N && f.pic.zeroBlank) {
    bool ok;
    if (value(f, &ok).num() == 0) text.assign(text.size(), ' ');
  }
  int w = width(f);
  if (f.pic.scroll > 0 && f.pic.scroll < w) {
    w = f.pic.scroll;
    if (!active) f.offset = 0;
    if (cursor < f.offset) f.offset = cursor;
    if (cursor >= f.offset + w) f.offset = cursor - w + 1;
    text = text.substr(size_t(f.offset), size_t(w));
  } else {
    f.offset = 0;
  }
  con_.draw(f.row, f.col, text, f.attr);
  if (active) con_.placeCursor(f.row, f.col + cursor - f.offset);
}

// The field is drawn at once in the enhanced colour, with the variable's value loaded by
// prepare().
Form& Form::get(int row, int col, std::string name, std::string picture, Condition valid,
                Condition when) {
  Field f;
  f.row = row;
  f.col = col;
  f.name = std::move(name);
  f.pic = parsePicture(picture);
  f.valid = std::move(valid);
  f.when = std::move(when);
  f.attr = con_.enhanced();
  prepare(f);
  fields_.push_back(std::move(f));
  show(fields_.back(), 0, false);
  return *this;
}

// Only the standard slot of labelColour (the text before the comma) colours the label. The field
// starts one blank after the label.
Form& Form::labelled(int row, int col, std::string_view label, std::string name,
                     std::string picture, Condition valid, Condition when,
                     std::string_view labelColour) {
  Attr a = con_.attr();
  if (!isEmptyColourText(labelColour))
    a = parseColourSlot(labelColour.substr(0, labelColour.find(',')));
  con_.draw(row, col, label, a);
  return get(row, col + int(label.size()) + 1, std::move(name), std::move(picture),
             std::move(valid), std::move(when));
}

// Applies to the last field declared; with no fields nothing happens.
Form& Form::valid(Condition c) {
  if (!fields_.empty()) fields_.back().valid = std::move(c);
  return *this;
}

Form& Form::when(Condition c) {
  if (!fields_.empty()) fields_.back().when = std::move(c);
  return *this;
}

// The column just after the field's visible cells, counting only the scroll window when there is
// one.
int Form::endCol(size_t i) const {
  const Field& f = fields_.at(i);
  int w = width(f);
  if (f.pic.scroll > 0 && f.pic.scroll < w) w = f.pic.scroll;
  return f.col + w;
}

std::string Form::currentName() const {
  if (!reading_ || cur_ < 0 || size_t(cur_) >= fields_.size()) return {};
  return tables::upperAscii(fields_[size_t(cur_)].name);
}

// Works only while read() runs. It replaces the current field's variable and buffer, for example
// from a key routine, and puts the cursor back at the start.
void Form::setCurrentValue(const Value& v) {
  if (!reading_ || cur_ < 0 || size_t(cur_) >= fields_.size()) return;
  Field& f = fields_[size_t(cur_)];
  vars_.set(f.name, v);
  load(f, v);
  cursor_ = firstPos(f);
  show(f, cursor_, true);
}

// Number fields and @K fields are cleared by the first typed character; for numbers only a digit,
// sign or dot does this. So typing replaces the old value, while moving keys keep it. A bound key
// runs its routine, and the field is redrawn with the cursor clamped to the buffer.
Form::Exit Form::edit(Field& f) {
  cursor_ = firstPos(f);
  bool first = true;
  const bool clearOnFirst = f.pic.clearFirst || f.type == Type::N;
  show(f, cursor_, true);
  while (true) {
    routine_.line(__LINE__);
    int k = con_.readKey(Console::kForever);
    clearStatus();
    if (con_.runBinding(k)) {
      show(f, std::min(cursor_, std::max(width(f) - 1, 0)), true);
      continue;
    }
    const bool wasFirst = first;
    first = false;
    switch (k) {
      case key::kEsc:
        // Without opt_.escape, Esc is ignored and does not end the field.
        if (opt_.escape) return Exit::Esc;
        break;
      case key::kEnter:
        return Exit::Enter;
      case key::kUp:
      case key::kShiftTab:
        return Exit::Up;
      case key::kDown:
      case key::kTab:
        return Exit::Down;
      case key::kPgUp:
      case key::kPgDn:
      case key::kCtrlW:
        return Exit::Write;
      case key::kLeft: {
        int p = prevPos(f, cursor_);
        if (p >= 0) cursor_ = p;
        break;
      }
      case key::kRight: {
        int p = nextPos(f, cursor_);
        if (p >= 0) cursor_ = p;
        break;
      }
      case key::kHome:
        cursor_ = firstPos(f);
        break;
      case key::kEnd: {
        // After the last character typed (on it when the field is full).
        int last = -1;
        for (int p = 0; p < width(f); ++p)
          if (editable(f, p) && f.buf[size_t(p)] != ' ') last = p;
        if (last < 0) {
          cursor_ = firstPos(f);
        } else {
          int p = nextPos(f, last);
          cursor_ = p >= 0 ? p : last;
        }
        break;
      }
      case key::kIns:
        insert_ = !insert_;
        break;
      // At the first editable position Backspace does nothing; otherwise it steps back and deletes
      // there as Del does.
      case key::kBackspace: {
        int p = prevPos(f, cursor_);
        if (p < 0) break;
        cursor_ = p;
        [[fallthrough]];
      }
      case key::kDel:
        // A plain text field without literals closes up the gap and pads with a blank, keeping its
        // width; any other field only blanks the cell.
        if (!hasLiterals(f) && f.type == Type::C) {
          f.buf.erase(size_t(cursor_), 1);
          f.buf.push_back(' ');
        } else if (editable(f, cursor_)) {
          f.buf[size_t(cursor_)] = ' ';
        }
        break;
      case key::kCtrlY:
        for (int p = cursor_; p < width(f); ++p)
          if (editable(f, p)) f.buf[size_t(p)] = ' ';
        break;
      default: {
        // Bound and unbound special codes, mouse events and fields with no width end here.
        if (k < 32 || k > 255 || k == 127 || width(f) == 0) {
          // Not a key of the form (a key the program's wait served, a mouse
          // event): it does not count as the first key typed.
          first = wasFirst;
          break;
        }
        unsigned char ch = (unsigned char)k;
        if (wasFirst && clearOnFirst &&
            (f.type != Type::N || isDigit(ch) || ch == '-' || ch == '+' || ch == '.')) {
          blank(f);
          cursor_ = firstPos(f);
        }
        // A dot realigns the integer digits right against the mask's dot and moves to the first
        // decimal. Mask "9999.99" with "12  .00" becomes "  12.00", with the cursor at 5. A mask
        // without a dot ignores the key.
        if (f.type == Type::N && ch == '.') {
          size_t dot = f.pic.mask.find('.');
          if (dot == std::string::npos) break;
          std::string ip;
          for (size_t i = 0; i < dot; ++i)
            if (isDigit(f.buf[i]) || f.buf[i] == '-') ip += f.buf[i];
          std::string digits(dot, ' ');
          int di = int(ip.size()) - 1;
          for (int i = int(dot) - 1; i >= 0 && di >= 0; --i)
            if (editable(f, i)) digits[size_t(i)] = ip[size_t(di--)];
          for (size_t i = 0; i < dot; ++i)
            if (editable(f, int(i))) f.buf[i] = digits[i];
          int p = nextPos(f, int(dot));
          if (p >= 0) cursor_ = p;
          break;
        }
        if (!editable(f, cursor_)) break;
        if (!accepts(f, cursor_, ch)) {
          status(refusal(f, cursor_));
          break;
        }
        char m = size_t(cursor_) < f.pic.mask.size() ? f.pic.mask[size_t(cursor_)] : 'X';
        // Upper-casing goes through CP850, so accented letters are converted too.
        if (f.pic.upper || m == '!' || m == 'L' || m == 'Y' || f.type == Type::L)
          ch = (unsigned char)tables::upperCp850(std::string(1, char(ch)))[0];
        if (f.type == Type::L) {
          bool yes = ch == 'T' || ch == 'Y';
          bool yn = !f.pic.mask.empty() && std::toupper((unsigned char)f.pic.mask[0]) == 'Y';
          ch = yn ? (yes ? 'Y' : 'N') : (yes ? 'T' : 'F');
        }
        // Insert mode shifts the rest right and drops the last byte, but only in plain text fields
        // without literals. Elsewhere the key overwrites.
        if (insert_ && !hasLiterals(f) && f.type == Type::C) {
          f.buf.insert(size_t(cursor_), 1, char(ch));
          f.buf.pop_back();
        } else {
          f.buf[size_t(cursor_)] = char(ch);
        }
        int p = nextPos(f, cursor_);
        // Filling the last editable position leaves the field with Typed, unless opt_.confirm asks
        // for an exit key.
        if (p < 0) {
          if (!opt_.confirm) {
            show(f, cursor_, true);
            return Exit::Typed;
          }
        } else {
          cursor_ = p;
        }
      }
    }
    show(f, cursor_, true);
  }
}

// An invalid date shows a message, beeps and keeps the variable as it was. Otherwise the value is
// stored before the valid condition runs, so the condition sees the new value.
bool Form::leave(Field& f) {
  bool ok;
  Value v = value(f, &ok);
  if (!ok) {
    status(kBadDate);
    con_.beep(3000, 1);
    return false;
  }
  vars_.set(f.name, v);
  load(f, v);
  bool good = !f.valid || f.valid();
  // The condition may have changed the variable: show what it holds now.
  load(f, vars_.get(f.name));
  return good;
}

// Returns false on Esc and true otherwise. Values of fields left before Esc stay in their
// variables. The Done guard clears the status, pops the form and ends the routine on every exit,
// exceptions included.
bool Form::read() {
  if (fields_.empty()) return true;
  con_.pushForm(this);
  reading_ = true;
  routine_ = con_.enterRoutine("READ");
  struct Done {
    Form& f;
    ~Done() {
      f.clearStatus();
      f.reading_ = false;
      f.con_.popForm(&f);
      f.routine_ = Console::Routine();
    }
  } done{*this};
  const int n = int(fields_.size());
  cur_ = 0;
  int dir = 1;
  int skipped = 0;
  bool retry = false;  // back in the same field after a refused exit
  while (cur_ < n) {
    // Skipping upward past the first field turns the walk forward from field 0.
    if (cur_ < 0) {
      cur_ = 0;
      dir = 1;
    }
    Field& f = fields_[size_t(cur_)];
    // After a refused exit the field is edited again without reloading, so the typed text stays to
    // be corrected and its when condition is not asked again.
    if (!retry) {
      load(f, vars_.get(f.name));
      if (f.when && !f.when()) {
        show(f, 0, false);
        // More than 2n skips in a row means no field can be entered, and read() ends as if
        // completed.
        if (++skipped > 2 * n) break;  // nothing can be entered
        cur_ += dir;
        continue;
      }
    }
    skipped = 0;
    Exit e = edit(f);
    if (e == Exit::Esc) {
      load(f, vars_.get(f.name));
      show(f, 0, false);
      return false;
    }
    retry = !leave(f);
    if (retry) continue;
    show(f, 0, false);
    // Up on the first field and Down on the last stay there. Enter and Typed advance, and passing
    // the last field ends the read. Write ends it at once.
    switch (e) {
      case Exit::Up:
        if (cur_ > 0) {
          --cur_;
          dir = -1;
        }
        break;
      case Exit::Down:
        if (cur_ < n - 1) {
          ++cur_;
          dir = 1;
        }
        break;
      case Exit::Write:
        return true;
      default:
        ++cur_;
        dir = 1;
    }
  }
  return true;
}

}  // namespace console
