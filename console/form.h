// Entry forms: labelled fields at rows and columns, each bound to a named
// variable (text, number, date or logical), edited together and left with
// Enter on the last field or abandoned with Esc (the caller tests
// lastKey() == Esc, or the result of read()).
//
// Templates ("pictures"): a function part "@..." and/or a mask.
//   @!  letters upper-cased as typed       @Z  a zero number shows blank
//   @S<n> a longer text scrolls through n columns
//   @K  the first key, when not a cursor key, clears the field
//   @R  mask literals are shown but not stored in the variable
//   mask: 9 digit (and sign in numbers), # digit, blank or sign, A letter,
//   N letter or digit, X any, ! any upper-cased, L T/F/Y/N, Y Y/N; other
//   characters are shown and skipped ("99:99:99", "XX-XXXXXXXX-X").
// A validity condition must hold before a field can be left (any way but
// Esc); the variable already holds the new value when it is asked. An entry
// condition decides whether a field is entered at all. With confirmation on
// a full field is left only with Enter; with it off, typing past the end
// leaves the field. Up and Down move between fields (Up on the first and
// Down on the last stay); Enter on the last field, PgUp, PgDn or Ctrl+W end
// the form. Dates are edited in the given date style.
//
// A key the template refuses where it is typed leaves the field as it was;
// a date that is not a calendar date (31/02) keeps the operator in the field
// with the text typed. With the console's status line on, the form says why
// on the top row, at its right end ("Sólo dígitos", "Fecha inválida"), until
// the next key.
//
// Every key is read through the console's key reader (Console::readKey), so
// the program's own key wait serves its program-wide keys while a form
// waits; read() shows in the program's call chain as "READ".
//
// Keys bound with Console::bindKey run their routine instead of their own
// action while a form waits; the routine may read the field being edited
// (Console::readVar(), Form::currentName()) and replace its value
// (Form::setCurrentValue()). A box opened from a routine or a validity
// condition runs its own Form; the caller's form, its fields and its
// current field are untouched by it.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "tables/value.h"
#include "tables/xbase_text.h"

namespace console {

// Access to the variables a form edits, implemented by the layer above over
// the program's dynamic variables.
class FieldVars {
 public:
  virtual ~FieldVars() = default;
  virtual tables::Value get(std::string_view name) const = 0;
  virtual void set(std::string_view name, const tables::Value& v) = 0;
};

// Variables in a map (names in any case), for programs and tests that keep
// their own.
class MapVars : public FieldVars {
 public:
  tables::Value get(std::string_view name) const override;
  void set(std::string_view name, const tables::Value& v) override;
  tables::Value& operator[](const std::string& name) { return vars_[tables::upperAscii(name)]; }

 private:
  std::map<std::string, tables::Value, std::less<>> vars_;
};

struct FormOptions {
  bool confirm = false;  // a full field is left only with Enter
  bool escape = true;    // Esc abandons the form (off: Esc does nothing)
  tables::DateStyle dateStyle;
};

using Condition = std::function<bool()>;

class Form {
 public:
  Form(Console& c, FieldVars& vars, FormOptions opt = {});
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Adds a field at (row, col) bound to `name` and shows it.
  Form& get(int row, int col, std::string name, std::string picture = "", Condition valid = {},
            Condition when = {});
  // Writes a label (in `labelColour`, else the current colour) and adds a
  // field one column after it.
  Form& labelled(int row, int col, std::string_view label, std::string name,
                 std::string picture = "", Condition valid = {}, Condition when = {},
                 std::string_view labelColour = {});
  // Conditions of the last field added.
  Form& valid(Condition c);
  Form& when(Condition c);

  // Edits the fields. True when the form was left normally, false with Esc
  // (the field being edited keeps the value it had when it was entered).
  // The fields stay on the form; another read() edits them again.
  bool read();

  size_t size() const { return fields_.size(); }
  // The name of the field being edited ("" outside read()).
  std::string currentName() const;
  int currentIndex() const { return reading_ ? cur_ : -1; }
  // Replaces the value of the field being edited and shows it.
  void setCurrentValue(const tables::Value& v);
  // Field end column + 1 (where a label after it may go).
  int endCol(size_t i) const;

 private:
  struct Picture {
    bool upper = false, zeroBlank = false, clearFirst = false, raw = false;
    int scroll = 0;
    std::string mask;
  };
  struct Field {
    int row = 0, col = 0;
    std::string name;
    Picture pic;
    Condition valid, when;
    Attr attr = kDefaultEnhanced;
    tables::Type type = tables::Type::C;
    int decimals = 0;
    std::string buf;  // what is shown, template literals included
    int offset = 0;   // first shown character of a scrolling field
  };
  enum class Exit { Up, Down, Enter, Typed, Write, Esc };

  static Picture parsePicture(const std::string& p);
  void prepare(Field& f);
  void load(Field& f, const tables::Value& v);
  tables::Value value(const Field& f, bool* ok) const;
  void show(Field& f, int cursor, bool active);
  bool editable(const Field& f, int pos) const;
  bool accepts(const Field& f, int pos, unsigned char ch) const;
  int firstPos(const Field& f) const;
  int lastPos(const Field& f) const;
  int nextPos(const Field& f, int pos) const;
  int prevPos(const Field& f, int pos) const;
  bool hasLiterals(const Field& f) const;
  // Why the template refuses a typed key at `pos` (CP850 text).
  const char* refusal(const Field& f, int pos) const;
  void status(std::string_view text);
  void clearStatus();
  void blank(Field& f);
  Exit edit(Field& f);
  bool leave(Field& f);
  int width(const Field& f) const { return int(f.buf.size()); }

  Console& con_;
  FieldVars& vars_;
  FormOptions opt_;
  std::vector<Field> fields_;
  bool reading_ = false;
  int cur_ = 0;
  int cursor_ = 0;
  bool insert_ = false;
  Console::Routine routine_;
  // The top-row cells under a status message, and where it starts (-1: none).
  std::string statusSaved_;
  int statusCol_ = -1;
};

}  // namespace console
