// Lexer and parser of xBase expressions, and the nodes of the core
// language: literals, field and variable references, operators, IIF and
// calls of the program's routines. Functions are in expr_functions.cpp.
//
// Precedence, loosest first: .OR.  .AND.  .NOT./!  relations (= == != <> #
// < > <= >= $)  + -  * / %  unary - +  ** ^. Names of fields resolve at
// compile time to (area, field); a bare name that is not a field is a
// dynamic variable looked up when evaluated. A table stores at most 10
// characters of a field's name, and a longer name in an expression means the
// field so cut (the later 32-bit programs keep long names outside the table
// and write them into key expressions: "contact_type_id" is CONTACT_TY).
#include <cmath>
#include <cstring>

#include "tables/expr_node.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"

namespace tables::expr {

void fault(int pos, std::string detail) { throw Fault{pos, std::move(detail)}; }

// Evaluates into the caller's scratch value and appends its text to dst, so each part of a
// concatenation is joined without building a new result value. A non-text result raises a Fault at
// this node's position.
void Node::appendText(Context& c, std::string& dst, Value& tmp) const {
  eval(c, tmp);
  if (!tmp.isText()) fault(pos, std::string("+ necesita textos, no ") + typeName(tmp.type()));
  dst.append(tmp.str());
}

namespace {

// ---------------------------------------------------------------------------
// Lexer

enum class Tok {
  // End is also what next() returns once the text is used up; its position is then one past the
  // last byte.
  End,
  Number,
  String,
  Logical,
  Name,
  LParen,
  RParen,
  Comma,
  Arrow,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Power,
  Eq,
  EqEq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  Dollar,
  And,
  Or,
  Not,
};

struct Token {
  Tok kind = Tok::End;
  int pos = 1;  // 1-based byte position in the text
  double num = 0;
  bool log = false;
  std::string text;  // string literal bytes, or the upper-case name
};

class Lexer {
 public:
  Lexer(std::string_view s, std::string_view whole) : s_(s), whole_(whole) {}

  // Skips blanks, tabs and line breaks, then picks the token by its first byte. The order is
  // number, quoted text, dotted word, name, then punctuation. Each failure throws ExpressionError
  // at the token's 1-based position.
  Token next() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
    Token t;
    t.pos = int(i_) + 1;
    if (i_ >= s_.size()) return t;
    char ch = s_[i_];
    auto isDigit = [](char x) { return x >= '0' && x <= '9'; };
    auto isAlpha = [](char x) {
      return (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || x == '_';
    };
    // A number may start with a dot when a digit follows, so ".5" reads as 0.5.
    if (isDigit(ch) || (ch == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) {
      size_t b = i_;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
      // A fraction needs a digit after the dot. "1.AND.x" therefore stops the number at "1" and
      // leaves the dot for the .AND. token.
      if (i_ < s_.size() && s_[i_] == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1])) {
        ++i_;
        while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
      } else if (i_ < s_.size() && s_[i_] == '.' && !(i_ + 1 < s_.size() && isAlpha(s_[i_ + 1]))) {
        ++i_;  // "12." is 12
      }
      t.kind = Tok::Number;
      // The slice holds only digits and at most one dot, so strtod consumes all of it.
      t.num = std::strtod(std::string(s_.substr(b, i_ - b)).c_str(), nullptr);
      return t;
    }
    // Text may be closed by a double quote, a single quote or brackets. There is no escape: the
    // first closing character found ends the literal, so a text cannot contain its own delimiter.
    if (ch == '"' || ch == '\'' || ch == '[') {
      char close = ch == '[' ? ']' : ch;
      size_t e = s_.find(close, i_ + 1);
      if (e == std::string_view::npos) err(t.pos, "texto sin cerrar");
      t.kind = Tok::String;
      // The bytes between the delimiters are kept as written, with no case change.
      t.text.assign(s_.substr(i_ + 1, e - i_ - 1));
      i_ = e + 1;
      return t;
    }
    // A dotted word is letters between two dots, matched without regard to case. .T. and .Y. are
    // true, and .F. and .N. are false. A dot with no letters, or no closing dot, falls through to
    // the "unexpected '.'" error.
    if (ch == '.') {
      size_t e = i_ + 1;
      while (e < s_.size() && isAlpha(s_[e])) ++e;
      // e > i_ + 1 demands at least one letter, so ".." is not a word.
      if (e < s_.size() && s_[e] == '.' && e > i_ + 1) {
        std::string w = upperAscii(s_.substr(i_ + 1, e - i_ - 1));
        i_ = e + 1;
        if (w == "T" || w == "Y") {
          t.kind = Tok::Logical;
          t.log = true;
          return t;
        }
        if (w == "F" || w == "N") {
          t.kind = Tok::Logical;
          t.log = false;
          return t;
        }
        if (w == "AND") {
          t.kind = Tok::And;
          return t;
        }
        if (w == "OR") {
          t.kind = Tok::Or;
          return t;
        }
        if (w == "NOT") {
          t.kind = Tok::Not;
          return t;
        }
        err(t.pos, "operador desconocido ." + w + ".");
      }
      err(t.pos, "unexpected '.'");
    }
    // A name starts with a letter or underscore and goes on with letters, digits or underscores.
    // It is upper-cased so that field, variable and routine lookups all compare upper-case text.
    if (isAlpha(ch)) {
      size_t b = i_;
      while (i_ < s_.size() && (isAlpha(s_[i_]) || isDigit(s_[i_]))) ++i_;
      t.kind = Tok::Name;
      t.text = upperAscii(s_.substr(b, i_ - b));
      return t;
    }
    // ch is consumed before the switch, so two() looks at the byte after it and each two-byte
    // operator advances once more.
    ++i_;
    auto two = [&](char a) { return i_ < s_.size() && s_[i_] == a; };  // the character after ch
    switch (ch) {
      case '(':
        t.kind = Tok::LParen;
        return t;
      case ')':
        t.kind = Tok::RParen;
        return t;
      case ',':
        t.kind = Tok::Comma;
        return t;
      case '+':
        // "++" and "--" are refused outright, so "a--b" is an error rather than a minus a negative
        // b.
        if (two('+')) err(t.pos, CP("no se admiten operadores de incremento en una expresión"));
        t.kind = Tok::Plus;
        return t;
      case '-':
        if (two('>')) {
          ++i_;
          t.kind = Tok::Arrow;
          return t;
        }
        if (two('-')) err(t.pos, CP("no se admiten operadores de decremento en una expresión"));
        t.kind = Tok::Minus;
        return t;
      case '*':
        if (two('*')) {
          ++i_;
          t.kind = Tok::Power;
          return t;
        }
        t.kind = Tok::Star;
        return t;
      case '/':
        t.kind = Tok::Slash;
        return t;
      case '%':
        t.kind = Tok::Percent;
        return t;
      case '^':
        t.kind = Tok::Power;
        return t;
      case '=':
        if (two('=')) {
          ++i_;
          t.kind = Tok::EqEq;
          return t;
        }
        t.kind = Tok::Eq;
        return t;
      // A lone '!' is .NOT.; "!=", '#' and "<>" all give Ne.
      case '!':
        if (two('=')) {
          ++i_;
          t.kind = Tok::Ne;
          return t;
        }
        t.kind = Tok::Not;
        return t;
      case '#':
        t.kind = Tok::Ne;
        return t;
      case '<':
        if (two('=')) {
          ++i_;
          t.kind = Tok::Le;
          return t;
        }
        if (two('>')) {
          ++i_;
          t.kind = Tok::Ne;
          return t;
        }
        t.kind = Tok::Lt;
        return t;
      case '>':
        if (two('=')) {
          ++i_;
          t.kind = Tok::Ge;
          return t;
        }
        t.kind = Tok::Gt;
        return t;
      case '$':
        t.kind = Tok::Dollar;
        return t;
      // err never returns, so the cases that call it need no break.
      case '&':
        err(t.pos, CP("no se admiten macros en una expresión"));
      // A ':' without '=' breaks out to the generic unexpected-character error below.
      case ':':
        if (two('=')) err(t.pos, CP("no se admiten asignaciones en una expresión"));
        break;
      case '{':
        err(t.pos, CP("no se admiten bloques de código ni arreglos en una expresión"));
      default:
        break;
    }
    // Bytes outside printable ASCII are shown as '?' in the message.
    err(t.pos, std::string("caracter inesperado '") +
                   (ch >= 32 && ch < 127 ? std::string(1, ch) : "?") + "'");
  }

  [[noreturn]] void err(int pos, std::string detail) {
    throw ExpressionError(std::string(whole_), pos, std::move(detail));
  }

 private:
  // s_ is the text scanned and whole_ the text quoted in errors; the Parser passes the same view
  // for both.
  std::string_view s_, whole_;
  size_t i_ = 0;
};

// ---------------------------------------------------------------------------
// Nodes of the core language

struct ConstNode : Node {
  Value v;
  // A constant's width is the byte length for text, 1 for a logical and 8 otherwise.
  explicit ConstNode(Value val, int p) : v(std::move(val)) {
    pos = p;
    type = v.type();
    width = type == Type::C ? int(v.str().size()) : type == Type::L ? 1 : 8;
  }
  void eval(Context&, Value& out) const override { out = v; }
  // A non-null constant() lets the parser fold a sign into a new ConstNode instead of building a
  // NegNode.
  const Value* constant() const override { return &v; }
  // A constant adds no field and returns true, since its value never changes between evaluations.
  bool reads(RecordReads&) const override { return true; }
};

// Maps a table's field type letter to the node's result type and width. A memo is text of width 0,
// meaning unknown. The numeric letters also keep length and decimals. D and T are dates. Any other
// letter gives type U, which defers type checks to evaluation.
void setFieldShape(Node& n, char ftype, int len, int dec) {
  switch (ftype) {
    case 'C':
      n.type = Type::C;
      n.width = len;
      break;
    case 'M':
      n.type = Type::C;
      n.width = 0;
      break;
    case 'N':
    case 'F':
    case 'I':
    case 'Y':
    case 'B':
      n.type = Type::N;
      n.width = 8;
      n.numLen = len;
      n.numDec = dec;
      break;
    case 'D':
    case 'T':
      n.type = Type::D;
      n.width = 8;
      break;
    case 'L':
      n.type = Type::L;
      n.width = 1;
      break;
    default:
      n.type = Type::U;
      n.width = 0;
      break;
  }
}

struct AreaFieldNode : Node {
  int area, field;
  AreaFieldNode(int a, int f) : area(a), field(f) {}
  // The value comes from the work area's current record at each evaluation, so moving the record
  // pointer changes the result.
  void eval(Context& c, Value& out) const override { c.areas().area(area).get(field, out); }
  bool fieldRef(int* a, int* f) const override {
    *a = area;
    *f = field;
    return true;
  }
};

struct SourceFieldNode : Node {
  // The source is not owned: it is dereferenced on every evaluation and must stay alive as long as
  // the node.
  const FieldSource* src;
  int field;
  SourceFieldNode(const FieldSource* s, int f) : src(s), field(f) {}
  void eval(Context&, Value& out) const override { src->get(field, out); }
  bool fieldRef(int* a, int* f) const override {
    *a = 0;  // the source's record
    *f = field;
    return true;
  }
  bool reads(RecordReads& r) const override {
    // A memo's text may change under the same block number; other types
    // are their bytes in the record.
    switch (src->field(field).type) {
      case 'C':
      case 'N':
      case 'F':
      case 'D':
      case 'L':
      case 'I':
      case 'T':
      case 'Y':
      case 'B':
        r.fields.push_back(field);
        return true;
      default:
        return false;
    }
  }
};

struct MemvarNode : Node {
  std::string name;
  explicit MemvarNode(std::string n) : name(std::move(n)) {}
  // The variable is looked up by its upper-case name on each evaluation; a missing one is a
  // runtime Fault, not a compile error.
  void eval(Context& c, Value& out) const override {
    const Value* v = c.memvars.find(name);
    if (!v) fault(pos, "no existe la variable " + name);
    out = *v;
  }
};

// Runtime check for operands whose type was U when compiled, such as variables and routine
// results.
void wantLogical(const Value& v, int pos, const char* op) {
  if (!v.isLogical())
    fault(pos, std::string(op) + CP(" necesita un operando lógico, no ") + typeName(v.type()));
}

struct NotNode : Node {
  NodePtr a;
  void eval(Context& c, Value& out) const override {
    a->eval(c, out);
    wantLogical(out, pos, ".NOT.");
    out.setLogical(!out.log());
  }
  bool reads(RecordReads& r) const override { return a->reads(r); }
};

struct AndOrNode : Node {
  bool isAnd;
  NodePtr a, b;
  void eval(Context& c, Value& out) const override {
    const char* op = isAnd ? ".AND." : ".OR.";
    a->eval(c, out);
    wantLogical(out, pos, op);
    // This returns early for .AND. with a false left side and for .OR. with a true one. In that
    // case the right side is never evaluated or type-checked, so ".T. .OR. m->n" gives .T. even
    // when n holds a number.
    if (out.log() != isAnd) return;  // decided by the left side
    b->eval(c, out);
    wantLogical(out, pos, op);
  }
  // Both sides must report their reads, even though b may be skipped on some evaluation.
  bool reads(RecordReads& r) const override { return a->reads(r) && b->reads(r); }
};

struct NegNode : Node {
  NodePtr a;
  void eval(Context& c, Value& out) const override {
    a->eval(c, out);
    if (!out.isNumber())
      fault(pos, CP("el signo menos necesita un número, no ") + typeName(out.type()));
    out.setNumber(-out.num());
  }
  bool reads(RecordReads& r) const override { return a->reads(r); }
};

// Texts joined by +, all known to be texts at compile time: the hot path of
// keys such as "compte+str(numero,6)".
struct ConcatNode : Node {
  // Holds at least two parts, all of text type when compiled, built and flattened by
  // Parser::arith.
  std::vector<NodePtr> parts;
  Scratch tmp;
  void eval(Context& c, Value& out) const override {
    // The first part is evaluated straight into out, so later parts append to its string in place.
    parts[0]->eval(c, out);
    if (!out.isText())
      fault(parts[0]->pos, std::string("+ necesita textos, no ") + typeName(out.type()));
    Scratch::Use t(tmp);
    for (size_t i = 1; i < parts.size(); ++i) {
      parts[i]->appendText(c, out.str(), *t);
      // The length is checked after each append, so the fault comes at the part that crosses
      // kMaxTextResult.
      if (out.str().size() > size_t(kMaxTextResult)) fault(pos, "texto resultante demasiado largo");
    }
  }
  bool reads(RecordReads& r) const override {
    for (const NodePtr& p : parts)
      if (!p->reads(r)) return false;
    return true;
  }
};

enum class Op { Add, Sub, Mul, Div, Mod, Pow, Eq, EqEq, Ne, Lt, Gt, Le, Ge, Contains };

// Used only in messages; '#' and "<>" also print as "!=", and '^' as "**".
const char* opText(Op op) {
  switch (op) {
    case Op::Add:
      return "+";
    case Op::Sub:
      return "-";
    case Op::Mul:
      return "*";
    case Op::Div:
      return "/";
    case Op::Mod:
      return "%";
    case Op::Pow:
      return "**";
    case Op::Eq:
      return "=";
    case Op::EqEq:
      return "==";
    case Op::Ne:
      return "!=";
    case Op::Lt:
      return "<";
    case Op::Gt:
      return ">";
    case Op::Le:
      return "<=";
    case Op::Ge:
      return ">=";
    case Op::Contains:
      return "$";
  }
  return "?";
}

[[noreturn]] void mismatch(int pos, Op op, Type a, Type b) {
  fault(pos, std::string("tipos que no combinan: ") + typeName(a) + " " + opText(op) + " " +
                 typeName(b));
}

// The result type of an arithmetic operator over operand types; U when it
// depends on values seen only at evaluation; throws for a sure mismatch.
Type arithType(Op op, Type a, Type b, int pos) {
  if (a == Type::U || b == Type::U) return Type::U;
  switch (op) {
    case Op::Add:
      if (a == Type::C && b == Type::C) return Type::C;
      if (a == Type::N && b == Type::N) return Type::N;
      if ((a == Type::D && b == Type::N) || (a == Type::N && b == Type::D)) return Type::D;
      break;
    case Op::Sub:
      if (a == Type::C && b == Type::C) return Type::C;
      if (a == Type::N && b == Type::N) return Type::N;
      if (a == Type::D && b == Type::N) return Type::D;
      if (a == Type::D && b == Type::D) return Type::N;
      break;
    default:
      if (a == Type::N && b == Type::N) return Type::N;
      break;
  }
  mismatch(pos, op, a, b);
}

Date addDays(Date d, double n) {
  if (d == kEmptyDate) return kEmptyDate;  // the empty date stays empty
  // The day count is rounded half up: 1.4 adds 1 day, 2.5 adds 3, and -2.5 adds -2.
  double r = double(d) + std::floor(n + 0.5);
  if (r < 1 || r > 5373484) return kEmptyDate;  // outside years 1..9999
  return Date(r);
}

// Arithmetic over values known only at evaluation.
struct ArithNode : Node {
  Op op;
  NodePtr a, b;
  Scratch tmp;
  void eval(Context& c, Value& out) const override {
    // Both sides are always evaluated: the left into out, the right into a borrowed scratch value.
    a->eval(c, out);
    Scratch::Use t(tmp);
    Value& r = *t;
    b->eval(c, r);
    Type ta = out.type(), tb = r.type();
    if (ta == Type::U || tb == Type::U) mismatch(pos, op, ta, tb);
    // The returned type is not needed here; the call only raises the mismatch error for runtime
    // types.
    arithType(op, ta, tb, pos);  // throws on mismatch
    // Once arithType has passed, a text left side means both sides are text.
    if (ta == Type::C) {
      if (out.str().size() + r.str().size() > size_t(kMaxTextResult))
        fault(pos, "texto resultante demasiado largo");
      if (op == Op::Add) {
        out.str().append(r.str());
      } else {
        // Text minus: the trailing blanks of the left text move to the end.
        std::string& s = out.str();
        size_t keep = rtrim(s).size();
        size_t blanks = s.size() - keep;
        s.resize(keep);
        s.append(r.str());
        s.append(blanks, ' ');
      }
      return;
    }
    // Only D+N, N+D, D-N and D-D reach this point, because arithType has rejected N-D.
    if (ta == Type::D || tb == Type::D) {
      if (ta == Type::D && tb == Type::D) {
        out.setNumber(double(out.date()) - double(r.date()));
      } else if (ta == Type::D) {
        // D - N is done as adding -N days, so rounding and the empty-date rule match D + N.
        out.setDate(addDays(out.date(), op == Op::Add ? r.num() : -r.num()));
      } else {
        out.setDate(addDays(r.date(), out.num()));
      }
      return;
    }
    double x = out.num(), y = r.num(), z = 0;
    switch (op) {
      case Op::Add:
        z = x + y;
        break;
      case Op::Sub:
        z = x - y;
        break;
      case Op::Mul:
        z = x * y;
        break;
      case Op::Div:
        z = y == 0 ? 0 : x / y;
        break;  // zero divide gives 0, as the runtime's default handler
      case Op::Mod:
        // As with division, a zero divisor gives 0 instead of a fault.
        z = y == 0 ? 0 : std::fmod(x, y);
        break;
      case Op::Pow:
        z = std::pow(x, y);
        break;
      default:
        break;
    }
    out.setNumber(z);
  }
  bool reads(RecordReads& r) const override { return a->reads(r) && b->reads(r); }
};

bool numEqual(double x, double y) {
  if (x == y) return true;
  // The tolerance is relative to the larger magnitude, but never below an absolute 1e-12. For
  // example, 0.1+0.2 and 0.3 differ by about 5.5e-17, so they compare equal.
  double m = std::max({1.0, std::fabs(x), std::fabs(y)});
  return std::fabs(x - y) <= m * 1e-12;  // binary noise of computed amounts
}

struct CompareNode : Node {
  Op op;
  NodePtr a, b;
  Scratch tmp;
  void eval(Context& c, Value& out) const override {
    a->eval(c, out);
    Scratch::Use t(tmp);
    Value& r = *t;
    b->eval(c, r);
    // The comparison result replaces the left value held in out.
    out.setLogical(compare(c, out, r));
  }
  bool compare(Context& c, const Value& x, const Value& y) const {
    // Types must match at run time too; a nil left side is refused even when both sides are nil.
    if (x.type() != y.type() || x.isNil()) mismatch(pos, op, x.type(), y.type());
    int cmp = 0;
    switch (x.type()) {
      case Type::C:
        switch (op) {
          case Op::Contains:
            // $ asks whether the left text occurs inside the right one: "b" $ "abc" is true. An
            // empty left text is always false.
            return !x.str().empty() && y.str().find(x.str()) != std::string::npos;
          case Op::EqEq:
            // == compares every byte, trailing blanks included, whatever SET EXACT says.
            return x.str() == y.str();
          default:
            cmp = compareText(x.str(), y.str(), c.settings.exact);
            break;
        }
        break;
      case Type::N:
        if (op == Op::Contains) mismatch(pos, op, x.type(), y.type());
        // Numbers within numEqual's tolerance compare as equal, so <= and >= accept them too.
        cmp = numEqual(x.num(), y.num()) ? 0 : x.num() < y.num() ? -1 : 1;
        break;
      case Type::D:
        if (op == Op::Contains) mismatch(pos, op, x.type(), y.type());
        cmp = x.date() < y.date() ? -1 : x.date() > y.date() ? 1 : 0;
        break;
      case Type::L:
        if (op == Op::Contains) mismatch(pos, op, x.type(), y.type());
        // .F. sorts before .T.
        cmp = int(x.log()) - int(y.log());
        break;
      default:
        break;
    }
    switch (op) {
      case Op::Eq:
      case Op::EqEq:
        return cmp == 0;
      case Op::Ne:
        return cmp != 0;
      case Op::Lt:
        return cmp < 0;
      case Op::Gt:
        return cmp > 0;
      case Op::Le:
        return cmp <= 0;
      case Op::Ge:
        return cmp >= 0;
      default:
        return false;
    }
  }
  bool reads(RecordReads& r) const override {
    // Texts compared with = < > ... follow SET EXACT, which a program may
    // change between two evaluations; == and $ do not, nor other types.
    bool settled =
        op == Op::EqEq || op == Op::Contains || (a->type != Type::U && a->type != Type::C);
    return settled && a->reads(r) && b->reads(r);
  }
};

struct RoutineNode : Node {
  std::string name;
  std::vector<NodePtr> args;
  // One entry per argument: the variable's name when the argument was a bare variable, else empty,
  // so the routine can write back to it.
  std::vector<std::string> refs;
  ScratchArgs argv;
  // The argument buffer is sized once, for the number of arguments parsed.
  explicit RoutineNode(size_t n) : argv(n) {}
  void eval(Context& c, Value& out) const override {
    // The routine is looked up again at each evaluation; finding it at compile time does not
    // guarantee it is still there.
    const Routine* r = c.findRoutine(name);
    if (!r) fault(pos, "la rutina " + name + " no existe en este programa");
    ScratchArgs::Use u(argv);
    std::vector<Value>& v = u.values();
    for (size_t i = 0; i < args.size(); ++i) args[i]->eval(c, v[i]);
    RoutineCall call{v, refs};
    out = (*r)(c, call);
  }
};

// ---------------------------------------------------------------------------
// Parser

class Parser {
 public:
  // The first token is read at once; tok_ always holds the current token, not yet consumed.
  Parser(std::string_view text, CompileEnv& env) : lex_(text, text), text_(text), env_(env) {
    tok_ = lex_.next();
  }

  // Any token left after the top level is an error, so "a b" fails with "falta un operador" at b.
  NodePtr parseAll() {
    NodePtr n = parseOr();
    if (tok_.kind == Tok::RParen) err(tok_.pos, "')' sin su '('");
    if (tok_.kind != Tok::End) err(tok_.pos, "falta un operador");
    return n;
  }

 private:
  [[noreturn]] void err(int pos, std::string detail) {
    throw ExpressionError(std::string(text_), pos, std::move(detail));
  }
  void advance() { tok_ = lex_.next(); }

  // Counts nesting depth in the compile environment on construction and gives it back on
  // destruction, even when err throws. Only the recursive constructs use it: signs, .NOT.,
  // parentheses and calls. Binary operator chains are built in loops and add no depth.
  struct Nest {
    Parser& p;
    Nest(Parser& pp, int pos) : p(pp) {
      if (++p.env_.depth > kMaxExpressionNesting)
        p.err(pos, CP("expresión anidada demasiado profundo"));
    }
    ~Nest() { --p.env_.depth; }
  };

  // The loop makes .OR. group from the left; parseAnd gives .AND. the tighter binding.
  NodePtr parseOr() {
    NodePtr l = parseAnd();
    while (tok_.kind == Tok::Or) {
      int p = tok_.pos;
      advance();
      l = logical(false, std::move(l), parseAnd(), p);
    }
    return l;
  }
  NodePtr parseAnd() {
    NodePtr l = parseNot();
    while (tok_.kind == Tok::And) {
      int p = tok_.pos;
      advance();
      l = logical(true, std::move(l), parseNot(), p);
    }
    return l;
  }
  // Type U operands pass here and are checked by AndOrNode at evaluation. A known non-logical type
  // fails at that operand's own position.
  NodePtr logical(bool isAnd, NodePtr a, NodePtr b, int p) {
    for (Node* x : {a.get(), b.get()})
      if (x->type != Type::U && x->type != Type::L)
        err(x->pos, std::string(isAnd ? ".AND." : ".OR.") + CP(" necesita operandos lógicos, no ") +
                        typeName(x->type));
    auto n = std::make_unique<AndOrNode>();
    n->isAnd = isAnd;
    n->a = std::move(a);
    n->b = std::move(b);
    n->pos = p;
    n->type = Type::L;
    n->width = 1;
    return n;
  }
  // Recursion allows ".NOT. .NOT. x". Since .NOT. sits above relations, ".NOT. a = b" negates the
  // comparison.
  NodePtr parseNot() {
    if (tok_.kind == Tok::Not) {
      int p = tok_.pos;
      Nest nest(*this, p);
      advance();
      NodePtr a = parseNot();
      if (a->type != Type::U && a->type != Type::L)
        err(a->pos, CP(".NOT. necesita un operando lógico, no ") + typeName(a->type));
      auto n = std::make_unique<NotNode>();
      n->a = std::move(a);
      n->pos = p;
      n->type = Type::L;
      n->width = 1;
      return n;
    }
    return parseRel();
  }
  // Relations chain from the left, so "a < b = .T." compares the logical result of a < b with .T.
  NodePtr parseRel() {
    NodePtr l = parseAdd();
    for (;;) {
      Op op;
      switch (tok_.kind) {
        case Tok::Eq:
          op = Op::Eq;
          break;
        case Tok::EqEq:
          op = Op::EqEq;
          break;
        case Tok::Ne:
          op = Op::Ne;
          break;
        case Tok::Lt:
          op = Op::Lt;
          break;
        case Tok::Gt:
          op = Op::Gt;
          break;
        case Tok::Le:
          op = Op::Le;
          break;
        case Tok::Ge:
          op = Op::Ge;
          break;
        case Tok::Dollar:
          op = Op::Contains;
          break;
        default:
          return l;
      }
      int p = tok_.pos;
      advance();
      NodePtr r = parseAdd();
      Type a = l->type, b = r->type;
      // A mismatch is raised only when both types are known, and $ also needs texts. The Fault
      // from mismatch is rethrown as ExpressionError so compile errors quote the whole text.
      if (a != Type::U && b != Type::U && (a != b || (op == Op::Contains && a != Type::C))) {
        try {
          mismatch(p, op, a, b);
        } catch (const Fault& f) {
          err(f.pos, f.detail);
        }
      }
      auto n = std::make_unique<CompareNode>();
      n->op = op;
      n->a = std::move(l);
      n->b = std::move(r);
      n->pos = p;
      n->type = Type::L;
      n->width = 1;
      l = std::move(n);
    }
  }
  NodePtr parseAdd() {
    NodePtr l = parseMul();
    while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
      Op op = tok_.kind == Tok::Plus ? Op::Add : Op::Sub;
      int p = tok_.pos;
      advance();
      l = arith(op, std::move(l), parseMul(), p);
    }
    return l;
  }
  NodePtr parseMul() {
    NodePtr l = parseUnary();
    for (;;) {
      Op op;
      if (tok_.kind == Tok::Star)
        op = Op::Mul;
      else if (tok_.kind == Tok::Slash)
        op = Op::Div;
      else if (tok_.kind == Tok::Percent)
        op = Op::Mod;
      else
        return l;
      int p = tok_.pos;
      advance();
      l = arith(op, std::move(l), parseUnary(), p);
    }
  }
  // A unary sign binds tighter than * but looser than a power, so "-2^2" is -(2^2) = -4. A plus
  // sign only checks the type and returns its operand.
  NodePtr parseUnary() {
    if (tok_.kind == Tok::Minus || tok_.kind == Tok::Plus) {
      bool neg = tok_.kind == Tok::Minus;
      int p = tok_.pos;
      Nest nest(*this, p);
      advance();
      NodePtr a = parseUnary();
      if (a->type != Type::U && a->type != Type::N)
        err(p, std::string("el signo ") + (neg ? std::string("menos") : CP("más")) +
                   CP(" necesita un número, no ") + typeName(a->type));
      if (!neg) return a;
      // A constant operand is folded: "-5" becomes one ConstNode of -5.
      if (const Value* v = a->constant())
        return std::make_unique<ConstNode>(Value::number(-v->num()), p);
      auto n = std::make_unique<NegNode>();
      n->a = std::move(a);
      n->pos = p;
      n->type = Type::N;
      n->width = 8;
      return n;
    }
    return parsePow();
  }
  // Powers group from the left (2^3^2 is 64); an exponent may carry a sign.
  NodePtr parsePow() {
    NodePtr l = parsePrimary();
    while (tok_.kind == Tok::Power) {
      int p = tok_.pos;
      advance();
      l = arith(Op::Pow, std::move(l), parseExponent(), p);
    }
    return l;
  }
  // Only signs and a primary are taken, with no power inside. "2^-3^2" is therefore (2^-3)^2 =
  // 0.015625.
  NodePtr parseExponent() {
    if (tok_.kind != Tok::Minus && tok_.kind != Tok::Plus) return parsePrimary();
    bool neg = tok_.kind == Tok::Minus;
    int p = tok_.pos;
    Nest nest(*this, p);
    advance();
    NodePtr a = parseExponent();
    if (a->type != Type::U && a->type != Type::N)
      err(p, CP("un signo necesita un número, no ") + typeName(a->type));
    if (!neg) return a;
    if (const Value* v = a->constant())
      return std::make_unique<ConstNode>(Value::number(-v->num()), p);
    auto n = std::make_unique<NegNode>();
    n->a = std::move(a);
    n->pos = p;
    n->type = Type::N;
    n->width = 8;
    return n;
  }

  // The Fault from arithType is rethrown as ExpressionError so the error quotes the whole text.
  NodePtr arith(Op op, NodePtr a, NodePtr b, int p) {
    Type t;
    try {
      t = arithType(op, a->type, b->type, p);
    } catch (const Fault& f) {
      err(f.pos, f.detail);
    }
    // Text + text becomes one ConcatNode. For "a+b+c", the second call finds a ConcatNode on the
    // left and moves its parts in, giving parts [a,b,c]; the emptied node is dropped.
    if (op == Op::Add && t == Type::C) {
      // Flatten a chain of text concatenations into one node.
      auto n = std::make_unique<ConcatNode>();
      n->pos = p;
      n->type = Type::C;
      for (NodePtr* part : {&a, &b}) {
        if (auto* cn = dynamic_cast<ConcatNode*>(part->get())) {
          for (auto& q : cn->parts) n->parts.push_back(std::move(q));
        } else {
          n->parts.push_back(std::move(*part));
        }
      }
      n->width = 0;
      bool known = true;
      // The width is the sum of the parts when every part's width is known. A 10-byte field + "-"
      // + a 6-byte field gives 17; any memo or unknown part makes it 0.
      for (auto& q : n->parts) {
        if (q->width <= 0) known = false;
        n->width += q->width;
      }
      if (!known) n->width = 0;
      return n;
    }
    auto n = std::make_unique<ArithNode>();
    n->op = op;
    n->pos = p;
    n->type = t;
    // Text minus keeps its ArithNode with the summed width. A type U result leaves the width unset
    // here.
    if (t == Type::C)
      n->width = (a->width > 0 && b->width > 0) ? a->width + b->width : 0;
    else if (t != Type::U)
      n->width = 8;
    n->a = std::move(a);
    n->b = std::move(b);
    return n;
  }

  NodePtr parsePrimary() {
    // The token is copied because advance() overwrites tok_.
    Token t = tok_;
    switch (t.kind) {
      case Tok::Number:
        advance();
        return std::make_unique<ConstNode>(Value::number(t.num), t.pos);
      case Tok::String:
        advance();
        return std::make_unique<ConstNode>(Value::text(t.text), t.pos);
      case Tok::Logical:
        advance();
        return std::make_unique<ConstNode>(Value::logical(t.log), t.pos);
      case Tok::LParen: {
        Nest nest(*this, t.pos);
        advance();
        // "()" is refused before parsing, so the message names the empty parentheses.
        if (tok_.kind == Tok::RParen) err(tok_.pos, "'()' vacío");
        NodePtr n = parseOr();
        if (tok_.kind != Tok::RParen)
          err(tok_.kind == Tok::End ? t.pos : tok_.pos,
              tok_.kind == Tok::End ? "'(' sin su ')'" : "falta ')'");
        advance();
        return n;
      }
      case Tok::Name: {
        advance();
        // A name followed by '(' is a call, and one followed by "->" is qualified. Anything else
        // is a field or a variable.
        if (tok_.kind == Tok::LParen) return parseCall(t);
        if (tok_.kind == Tok::Arrow) {
          advance();
          if (tok_.kind != Tok::Name) err(tok_.pos, "falta un nombre después de ->");
          Token f = tok_;
          advance();
          return qualified(t, f);
        }
        return bareName(t);
      }
      case Tok::End:
        err(t.pos, CP("falta un operando al final de la expresión"));
      case Tok::RParen:
        err(t.pos, "')' sin su '('");
      default:
        err(t.pos, "falta un operando");
    }
  }

  NodePtr fieldNode(int area, int idx, int pos) {
    // The field's type and size are read from the work area when compiling and fixed in the node.
    const FieldDef& fd = env_.c.areas().area(area).field(idx);
    auto n = std::make_unique<AreaFieldNode>(area, idx);
    setFieldShape(*n, fd.type, fd.length, fd.decimals);
    n->pos = pos;
    return n;
  }

  // The field `name` stands for among fields looked up by `index`: the name
  // itself, else its first 10 characters; -1 when neither is a field.
  template <class Index>
  static int lookupField(const std::string& name, const Index& index) {
    // Tries the full name, then its first 10 characters. The index is a callable so the same rule
    // serves both a FieldSource and a WorkArea.
    int i = index(name);
    if (i < 0 && name.size() > kStoredFieldName) i = index(name.substr(0, kStoredFieldName));
    return i;
  }
  static constexpr size_t kStoredFieldName = 10;

  // A name that is a field of the home record, or nullptr.
  NodePtr homeField(const Token& t) {
    // A field source, when set, takes precedence over the home work area.
    if (env_.src) {
      int i = lookupField(t.text, [&](const std::string& n) { return env_.src->fieldIndex(n); });
      if (i < 0) return nullptr;
      FieldSource::Field f = env_.src->field(i);
      auto n = std::make_unique<SourceFieldNode>(env_.src, i);
      setFieldShape(*n, f.type, f.length, f.decimals);
      n->pos = t.pos;
      return n;
    }
    // homeArea <= 0 means no home table, so bare names become variables.
    if (env_.homeArea <= 0) return nullptr;
    const WorkArea& home = env_.c.areas().area(env_.homeArea);
    int i = lookupField(t.text, [&](const std::string& n) { return home.fieldIndex(n); });
    if (i < 0) return nullptr;
    return fieldNode(env_.homeArea, i, t.pos);
  }

  NodePtr memvar(const Token& t) {
    auto n = std::make_unique<MemvarNode>(t.text);
    n->pos = t.pos;
    return n;
  }

  NodePtr bareName(const Token& t) {
    // A home field shadows a variable of the same name; M->name reaches the variable.
    if (NodePtr f = homeField(t)) return f;
    return memvar(t);
  }

  NodePtr qualified(const Token& q, const Token& name) {
    // M or MEMVAR forces a variable, and FIELD or _FIELD forces a home field or fails. Any other
    // qualifier must be the alias of an open work area and is resolved to its number now.
    if (q.text == "M" || q.text == "MEMVAR") return memvar(name);
    if (q.text == "FIELD" || q.text == "_FIELD") {
      if (NodePtr f = homeField(name)) return f;
      err(name.pos, "no existe el campo " + name.text);
    }
    WorkArea* wa = env_.c.areas().byAlias(q.text);
    if (!wa || !wa->used()) err(q.pos, "no hay ninguna tabla abierta con el alias " + q.text);
    int i = lookupField(name.text, [&](const std::string& n) { return wa->fieldIndex(n); });
    if (i < 0) err(name.pos, "no existe el campo " + q.text + "->" + name.text);
    return fieldNode(wa->number(), i, name.pos);
  }

  NodePtr parseCall(const Token& name) {
    Nest nest(*this, name.pos);
    advance();  // (
    std::vector<NodePtr> args;
    std::vector<std::string> refs;
    if (tok_.kind != Tok::RParen) {
      for (;;) {
        // An empty argument, as in "f(a,,b)" or "f(a,)", is refused.
        if (tok_.kind == Tok::Comma || tok_.kind == Tok::RParen)
          err(tok_.pos, "falta un argumento");
        // A plain variable name is passed by reference to a routine.
        NodePtr a = parseOr();
        // Any argument that is only a variable, written bare or with M->, records its name in
        // refs.
        auto* mv = dynamic_cast<MemvarNode*>(a.get());
        std::string refName = mv ? mv->name : std::string();
        args.push_back(std::move(a));
        refs.push_back(std::move(refName));
        // The count is checked after the push, so the 33rd argument fails.
        if (args.size() > 32) err(tok_.pos, "demasiados argumentos");
        if (tok_.kind == Tok::Comma) {
          advance();
          continue;
        }
        if (tok_.kind == Tok::RParen) break;
        err(tok_.kind == Tok::End ? name.pos : tok_.pos,
            tok_.kind == Tok::End ? "'(' de " + name.text + " sin su ')'" : "falta ',' o ')'");
      }
    }
    advance();  // )
    try {
      // The program's routines come after the functions the evaluator
      // offers, so a table cannot shadow a built-in by its name.
      if (NodePtr n = makeBuiltinCall(name.text, args, name.pos, env_)) return n;
    } catch (const Fault& f) {
      err(f.pos, f.detail);
    }
    // A routine must exist when compiling; its declared shape gives the node's type and width.
    if (env_.c.findRoutine(name.text)) {
      auto n = std::make_unique<RoutineNode>(args.size());
      n->name = name.text;
      n->args = std::move(args);
      n->refs = std::move(refs);
      n->pos = name.pos;
      RoutineShape sh = env_.c.routineShape(name.text);
      n->type = sh.type;
      n->width = sh.type == Type::C   ? sh.width
                 : sh.type == Type::U ? 0
                 : sh.type == Type::L ? 1
                                      : 8;
      // Records in the compile environment that the tree calls a routine of the program.
      env_.sawRoutine = true;
      return n;
    }
    // Known but forbidden functions get their own message; any other name is unknown.
    if (isForbiddenFunction(name.text))
      err(name.pos, CP("no se admite la función ") + name.text + CP(" en una expresión"));
    err(name.pos, CP("función desconocida ") + name.text);
  }

  Lexer lex_;
  std::string_view text_;
  CompileEnv& env_;
  Token tok_;
};

}  // namespace

NodePtr compileTree(std::string_view text, CompileEnv& env) {
  // Length and NUL bytes are checked before lexing. The length error quotes only the first 80
  // bytes and points just past the limit; a NUL is reported at its 1-based position.
  if (text.size() > size_t(kMaxExpressionLength))
    throw ExpressionError(std::string(text.substr(0, 80)) + "...", kMaxExpressionLength + 1,
                          CP("expresión demasiado larga"));
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\0')
      throw ExpressionError(std::string(text), int(i) + 1, CP("byte NUL en la expresión"));
  Parser p(text, env);
  return p.parseAll();
}

}  // namespace tables::expr
