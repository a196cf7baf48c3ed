// The functions an expression may call: pure functions over their
// arguments, the position and state of the home work area, and the clock.
// Nothing here runs a command, touches a file, changes a setting or turns
// text into code, because the texts come from tables anyone can edit.
#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "tables/expr_node.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"

namespace tables::expr {

namespace {

struct FnNode;

// Everything a builtin's code receives: the evaluation context, the argument values just computed,
// and the call node, which supplies the position, the home area and the helpers.
struct Call {
  Context& c;
  std::vector<Value>& a;
  const FnNode& n;
};
using Fn = void (*)(Call&, Value& out);
using WidthFn = int (*)(const std::vector<NodePtr>& args, CompileEnv& env);

struct Builtin {
  const char* name;
  int minArgs, maxArgs;
  const char* argTypes;  // per argument: C N D L, '*' any, 'X' text/number/date
  Type result;           // U: depends on the arguments
  WidthFn width;         // text width; nullptr: by type (text unknown)
  Fn fn;
};

// A compiled call to a table function. eval computes every argument, even ones the function may
// not use, and checks each one's type at run time. This check catches arguments whose type was
// unknown at compile time. Then it runs the function with the values.
struct FnNode : Node {
  const Builtin* b = nullptr;
  std::vector<NodePtr> args;
  ScratchArgs argv;
  int area = 0;                      // home work area, for the area functions
  const FieldSource* src = nullptr;  // home record held outside the areas
  NodePtr sub;                       // TYPE of a literal text: its compiled tree
  bool subFailed = false;
  bool subCallsRoutine = false;
  explicit FnNode(size_t n) : argv(n) {}
  void eval(Context& c, Value& out) const override {
    ScratchArgs::Use u(argv);
    std::vector<Value>& v = u.values();
    for (size_t i = 0; i < args.size(); ++i) {
      args[i]->eval(c, v[i]);
      check(i, v[i].type(), args[i]->pos);
    }
    Call call{c, v, *this};
    b->fn(call, out);
  }
  // '*' and any letter not in the switch accept every type. A mismatch faults at the argument's
  // position, naming the function, the argument's 1-based number, the wanted type and the type it
  // got.
  void check(size_t i, Type t, int p) const {
    char want = b->argTypes[i];
    bool ok = true;
    switch (want) {
      case 'C':
        ok = t == Type::C;
        break;
      case 'N':
        ok = t == Type::N;
        break;
      case 'D':
        ok = t == Type::D;
        break;
      case 'L':
        ok = t == Type::L;
        break;
      case 'X':
        ok = t == Type::C || t == Type::N || t == Type::D;
        break;
      default:
        ok = true;
        break;
    }
    if (!ok)
      fault(p, std::string(b->name) + ": el argumento " + std::to_string(i + 1) + " debe ser " +
                   (want == 'X' ? CP("texto, número o fecha")
                                : typeName(want == 'C'   ? Type::C
                                           : want == 'N' ? Type::N
                                           : want == 'D' ? Type::D
                                                         : Type::L)) +
                   ", no " + typeName(t));
  }
  // Converts a number to int by truncating toward zero. Values at or beyond ±1e9 clamp to
  // ±1000000000 so the conversion cannot overflow, and NaN gives -1000000000.
  int intArg(const Call& k, size_t i) const {
    double d = k.a[i].num();
    if (!(d > -1e9 && d < 1e9)) return d > 0 ? 1000000000 : -1000000000;
    return int(d);
  }
  // Faults when a text result would exceed kMaxTextResult characters. PAD, SPACE and REPLICATE
  // check before building, and STRTRAN checks as it builds.
  void wantLength(long long n) const {
    if (n > kMaxTextResult) fault(pos, std::string(b->name) + ": texto resultante demasiado largo");
  }
  bool reads(RecordReads& r) const override;
};

// ---- helpers ----

const std::string& S(Call& k, size_t i) { return k.a[i].str(); }
double N(Call& k, size_t i) { return k.a[i].num(); }
int I(Call& k, size_t i) { return k.n.intArg(k, i); }
bool has(Call& k, size_t i) { return k.a.size() > i; }

void setText(Value& out, std::string_view s) { out.setText(s); }

// Reads argument i as a constant integer at compile time. It gives dflt when the argument is
// absent, -1 when it is not a constant number in 0..kMaxTextResult, and the truncated value
// otherwise. The width functions treat -1 as unknown.
int constInt(const std::vector<NodePtr>& a, size_t i, int dflt = -1) {
  if (a.size() <= i) return dflt;
  const Value* v = a[i]->constant();
  if (!v || !v->isNumber() || !(v->num() >= 0 && v->num() <= kMaxTextResult)) return -1;
  return int(v->num());
}

int widthOf(const std::vector<NodePtr>& a, size_t i) { return a.size() > i ? a[i]->width : 0; }

// ---- text ----

void fStr(Call& k, Value& out) {
  // Width defaults to 10 and decimals to 0. The digits are written into out's own text, so a text
  // value already in out is reused.
  int w = has(k, 1) ? I(k, 1) : 10;
  int d = has(k, 2) ? I(k, 2) : 0;
  if (w <= 0 || w > 255) fault(k.n.pos, "STR: el ancho debe ser de 1 a 255");
  if (d < 0 || d > 18) fault(k.n.pos, "STR: los decimales deben ser de 0 a 18");
  if (!out.isText()) out.setText("");
  formatStr(N(k, 0), w, d, out.str());
}
// A missing width means STR's default of 10; a width that is not a constant in 1..255 leaves the
// width unknown (0).
int wStr(const std::vector<NodePtr>& a, CompileEnv&) {
  if (a.size() < 2) return 10;
  int w = constInt(a, 1);
  return w > 0 && w <= 255 ? w : 0;
}

void fVal(Call& k, Value& out) { out.setNumber(val(S(k, 0))); }
void fLen(Call& k, Value& out) { out.setNumber(double(S(k, 0).size())); }

// A negative start counts from the end, so SUBSTR("ABCDE", -2) starts at position 4 and gives
// "DE"; a start still below 1 becomes 1. A negative length, or a start past the end, gives an
// empty text, and a length running past the end is clipped.
void fSubstr(Call& k, Value& out) {
  const std::string& s = S(k, 0);
  long long start = I(k, 1);
  long long n = has(k, 2) ? I(k, 2) : (long long)s.size();
  if (start < 0) start = (long long)s.size() + start + 1;  // from the end
  if (start <= 0) start = 1;
  if (n < 0 || start > (long long)s.size()) {
    setText(out, "");
    return;
  }
  setText(out, std::string_view(s).substr(size_t(start - 1), size_t(n)));
}
// With a constant length, the width is that length. Otherwise, with a constant start, it is what
// remains of the first argument's width, so width 10 from start 3 gives 8. Anything else is
// unknown (0).
int wSubstr(const std::vector<NodePtr>& a, CompileEnv&) {
  if (a.size() > 2) return constInt(a, 2) > 0 ? constInt(a, 2) : 0;
  int st = constInt(a, 1), w = widthOf(a, 0);
  return st > 0 && w >= st ? w - st + 1 : 0;
}

void fLeft(Call& k, Value& out) {
  int n = std::max(0, I(k, 1));
  setText(out, std::string_view(S(k, 0)).substr(0, size_t(n)));
}
// A count beyond the text's length gives the whole text, and a negative count gives an empty text.
void fRight(Call& k, Value& out) {
  const std::string& s = S(k, 0);
  size_t n = size_t(std::max(0, I(k, 1)));
  if (n > s.size()) n = s.size();
  setText(out, std::string_view(s).substr(s.size() - n));
}
int wArg1(const std::vector<NodePtr>& a, CompileEnv&) { return std::max(0, constInt(a, 1)); }
int wSame(const std::vector<NodePtr>& a, CompileEnv&) { return widthOf(a, 0); }

void fUpper(Call& k, Value& out) { setText(out, upperCp850(S(k, 0))); }
void fLower(Call& k, Value& out) { setText(out, lowerCp850(S(k, 0))); }
void fTrim(Call& k, Value& out) { setText(out, rtrim(S(k, 0))); }
void fLtrim(Call& k, Value& out) { setText(out, ltrim(S(k, 0))); }
void fAlltrim(Call& k, Value& out) { setText(out, ltrim(rtrim(S(k, 0)))); }

// Lets the PAD functions take a number or a date: a number goes through numberText and a date
// through the current date style. Any other type becomes empty.
std::string asText(Call& k, size_t i) {
  const Value& v = k.a[i];
  switch (v.type()) {
    case Type::C:
      return v.str();
    case Type::N:
      return numberText(v.num());
    case Type::D:
      return dtoc(v.date(), k.c.settings.dateStyle);
    default:
      return {};
  }
}

// Makes a text of exactly n characters. The fill is the first character of the third argument, or
// a blank when that argument is absent or empty. PADC puts the odd extra fill on the right, so
// PADC("AB", 5, "*") gives "*AB**". A count of zero or less gives an empty text.
void pad(Call& k, Value& out, char side) {
  std::string s = asText(k, 0);
  long long n = I(k, 1);
  char fill = has(k, 2) && !S(k, 2).empty() ? S(k, 2)[0] : ' ';
  if (n <= 0) {
    setText(out, "");
    return;
  }
  k.n.wantLength(n);
  size_t w = size_t(n);
  if (s.size() >= w) {
    // Too long: PADL keeps the right end, the others the left end.
    setText(out, side == 'L' ? std::string_view(s).substr(s.size() - w)
                             : std::string_view(s).substr(0, w));
    return;
  }
  size_t gap = w - s.size();
  size_t left = side == 'L' ? gap : side == 'C' ? gap / 2 : 0;
  std::string r(left, fill);
  r += s;
  r.append(gap - left, fill);
  setText(out, r);
}
void fPadl(Call& k, Value& out) { pad(k, out, 'L'); }
void fPadr(Call& k, Value& out) { pad(k, out, 'R'); }
void fPadc(Call& k, Value& out) { pad(k, out, 'C'); }

// A negative count gives an empty text.
void fSpace(Call& k, Value& out) {
  long long n = std::max(0, I(k, 0));
  k.n.wantLength(n);
  out.setText("");
  out.str().assign(size_t(n), ' ');
}
int wSpace(const std::vector<NodePtr>& a, CompileEnv&) { return std::max(0, constInt(a, 0)); }

// The length is checked as count times the text's length before any copying, so an oversized
// result faults without being built.
void fReplicate(Call& k, Value& out) {
  long long n = std::max(0, I(k, 1));
  k.n.wantLength(n * (long long)S(k, 0).size());
  std::string r;
  for (long long i = 0; i < n; ++i) r += S(k, 0);
  setText(out, r);
}
// The width is the count times the text's width, capped at kMaxTextResult, when both are known;
// otherwise it is unknown.
int wReplicate(const std::vector<NodePtr>& a, CompileEnv&) {
  int n = constInt(a, 1);
  return n >= 0 && widthOf(a, 0) > 0 ? std::min(kMaxTextResult, n * widthOf(a, 0)) : 0;
}

// Gives the 1-based position of the first occurrence, or 0 when it is absent. An empty search text
// is never found, so AT("", "ABC") is 0.
void fAt(Call& k, Value& out) {
  const std::string& what = S(k, 0);
  size_t p = what.empty() ? std::string::npos : S(k, 1).find(what);
  out.setNumber(p == std::string::npos ? 0 : double(p + 1));
}
void fRat(Call& k, Value& out) {
  const std::string& what = S(k, 0);
  size_t p = what.empty() ? std::string::npos : S(k, 1).rfind(what);
  out.setNumber(p == std::string::npos ? 0 : double(p + 1));
}

// Scans left to right and never rescans replaced text. Occurrences are counted from 1; those from
// the start-th on are replaced, up to count of them, or all when count is absent or negative.
// STRTRAN("a-b-c-d", "-", "+", 2, 1) gives "a-b+c-d". An empty search text returns the text
// unchanged.
void fStrtran(Call& k, Value& out) {
  const std::string& s = S(k, 0);
  const std::string& find = S(k, 1);
  std::string repl = has(k, 2) ? S(k, 2) : std::string();
  long long start = has(k, 3) ? I(k, 3) : 1;   // first occurrence replaced
  long long count = has(k, 4) ? I(k, 4) : -1;  // how many; all when absent
  if (find.empty()) {
    setText(out, s);
    return;
  }
  std::string r;
  size_t i = 0;
  long long seen = 0, done = 0;
  while (i < s.size()) {
    size_t p = s.find(find, i);
    if (p == std::string::npos) break;
    ++seen;
    r.append(s, i, p - i);
    if (seen >= start && (count < 0 || done < count)) {
      r += repl;
      ++done;
    } else {
      r += find;
    }
    i = p + find.size();
    k.n.wantLength((long long)r.size());
  }
  r.append(s, std::min(i, s.size()), std::string::npos);
  k.n.wantLength((long long)r.size());
  setText(out, r);
}

// Replaces del characters at position start with the fourth argument. Start is clamped to
// 1..len+1, so STUFF("ABC", 9, 0, "X") appends and gives "ABCX".
void fStuff(Call& k, Value& out) {
  const std::string& s = S(k, 0);
  long long start = std::max(1, I(k, 1));
  long long del = std::max(0, I(k, 2));
  if (start > (long long)s.size() + 1) start = (long long)s.size() + 1;
  std::string r = s.substr(0, size_t(start - 1));
  r += S(k, 3);
  if (size_t(start - 1 + del) < s.size()) r += s.substr(size_t(start - 1 + del));
  k.n.wantLength((long long)r.size());
  setText(out, r);
}

// The code is floored and reduced modulo 256 into 0..255, so CHR(-1) is byte 255 and CHR(256) is
// byte 0. A magnitude of 1e15 or more, and NaN, give byte 0.
void fChr(Call& k, Value& out) {
  double n = N(k, 0);
  long long code = std::fabs(n) < 1e15 ? (long long)std::floor(n) : 0;
  char c = char((code % 256 + 256) % 256);
  setText(out, std::string_view(&c, 1));
}
int wOne(const std::vector<NodePtr>&, CompileEnv&) { return 1; }
void fAsc(Call& k, Value& out) {
  out.setNumber(S(k, 0).empty() ? 0 : double((unsigned char)S(k, 0)[0]));
}

// ASCII letters are found by range. A byte of 128 or more counts as a letter when upper-casing and
// lower-casing it give different bytes.
bool isLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c < 128) return false;
  std::string s(1, char(c));
  return upperCp850(s) != lowerCp850(s);
}
void fIsdigit(Call& k, Value& out) {
  out.setLogical(!S(k, 0).empty() && S(k, 0)[0] >= '0' && S(k, 0)[0] <= '9');
}
void fIsalpha(Call& k, Value& out) {
  out.setLogical(!S(k, 0).empty() && isLetter((unsigned char)S(k, 0)[0]));
}
void fIsupper(Call& k, Value& out) {
  const std::string& s = S(k, 0);
  out.setLogical(!s.empty() && isLetter((unsigned char)s[0]) &&
                 upperCp850(s.substr(0, 1)) == s.substr(0, 1));
}
void fIslower(Call& k, Value& out) {
  const std::string& s = S(k, 0);
  out.setLogical(!s.empty() && isLetter((unsigned char)s[0]) &&
                 lowerCp850(s.substr(0, 1)) == s.substr(0, 1));
}

// Text is empty when it holds only blanks, tabs, carriage returns or line feeds, so "" is empty
// too. A number is empty when zero, a date when it is the empty date, and a logical when false.
// Any other type counts as empty.
void fEmpty(Call& k, Value& out) {
  const Value& v = k.a[0];
  bool e = true;
  switch (v.type()) {
    case Type::C:
      for (char c : v.str())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') e = false;
      break;
    case Type::N:
      e = v.num() == 0;
      break;
    case Type::D:
      e = v.date() == kEmptyDate;
      break;
    case Type::L:
      e = !v.log();
      break;
    default:
      break;
  }
  out.setLogical(e);
}

// ---- the home work area ----

WorkArea* homeArea(Call& k) {
  // Gives the home area recorded at compile time, or nullptr when there is none or it holds no
  // table. The functions below then report neutral values: 0, false, or true for EOF and BOF.
  if (k.n.area <= 0) return nullptr;
  WorkArea& wa = k.c.areas().area(k.n.area);
  return wa.used() ? &wa : nullptr;
}
// When the expression reads a record held outside the areas, DELETED and RECNO ask that source
// instead of the area.
void fDeleted(Call& k, Value& out) {
  if (k.n.src) return out.setLogical(k.n.src->deleted());
  WorkArea* wa = homeArea(k);
  out.setLogical(wa && wa->deleted());
}
void fRecno(Call& k, Value& out) {
  if (k.n.src) return out.setNumber(k.n.src->recno());
  WorkArea* wa = homeArea(k);
  out.setNumber(wa ? double(wa->recno()) : 0);
}
void fReccount(Call& k, Value& out) {
  WorkArea* wa = homeArea(k);
  out.setNumber(wa ? double(wa->reccount()) : 0);
}
void fEof(Call& k, Value& out) {
  WorkArea* wa = homeArea(k);
  out.setLogical(!wa || wa->eof());
}
void fBof(Call& k, Value& out) {
  WorkArea* wa = homeArea(k);
  out.setLogical(!wa || wa->bof());
}
void fFound(Call& k, Value& out) {
  WorkArea* wa = homeArea(k);
  out.setLogical(wa && wa->found());
}
// Defaults to the selected area. An area number out of range, or an area with no table, gives an
// empty text.
void fAlias(Call& k, Value& out) {
  int n = has(k, 0) ? I(k, 0) : k.c.areas().selected();
  if (n < 1 || n > WorkAreaSet::kAreas) return setText(out, "");
  WorkArea& wa = k.c.areas().area(n);
  setText(out, wa.used() ? std::string_view(wa.alias()) : std::string_view());
}
// With no argument, gives the selected area's number. With one, gives the number of the area using
// that alias after its trailing blanks are cut, or 0.
void fSelect(Call& k, Value& out) {
  if (!has(k, 0)) return out.setNumber(k.c.areas().selected());
  WorkArea* wa = k.c.areas().byAlias(std::string(rtrim(S(k, 0))));
  out.setNumber(wa && wa->used() ? wa->number() : 0);
}
void fOrdkey(Call& k, Value& out) {
  WorkArea* wa = homeArea(k);
  Order* o = wa ? wa->controllingOrder() : nullptr;
  setText(out, o ? std::string_view(o->keyText()) : std::string_view());
}

// ---- dates and the clock ----

struct Now {
  Date date;
  int seconds;  // since midnight
  int hundredths;
};
// Reads the clock once and splits it into the local date, seconds since midnight and hundredths,
// so each caller sees a single instant.
Now now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  struct tm tm;
  localtime_r(&t, &tm);
  return {makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
          tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec, int(tv.tv_usec / 10000)};
}
void fDate(Call&, Value& out) { out.setDate(now().date); }
// Formats seconds since midnight as HH:MM:SS, so 45296 gives "12:34:56".
void fTime(Call&, Value& out) {
  int s = now().seconds;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  setText(out, buf);
}
int wEight(const std::vector<NodePtr>&, CompileEnv&) { return 8; }
void fSeconds(Call&, Value& out) {
  Now n = now();
  out.setNumber(n.seconds + n.hundredths / 100.0);
}
// The empty date gives eight blanks, the same width as YYYYMMDD, which wEight promises for DTOS.
void fDtos(Call& k, Value& out) {
  Date d = k.a[0].date();
  if (d == kEmptyDate) return setText(out, "        ");
  int y, m, dd;
  splitDate(d, &y, &m, &dd);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, dd);
  setText(out, buf);
}
void fStod(Call& k, Value& out) { out.setDate(tables::stod(S(k, 0))); }
void fDtoc(Call& k, Value& out) { setText(out, dtoc(k.a[0].date(), k.c.settings.dateStyle)); }
// The width follows the century setting at compile time: 10 with it and 8 without.
int wDtoc(const std::vector<NodePtr>&, CompileEnv& env) {
  return env.c.settings.dateStyle.century ? 10 : 8;
}
void fCtod(Call& k, Value& out) { out.setDate(ctod(S(k, 0), k.c.settings.dateStyle)); }
void fYear(Call& k, Value& out) {
  int y, m, d;
  splitDate(k.a[0].date(), &y, &m, &d);
  out.setNumber(y);
}
void fMonth(Call& k, Value& out) {
  int y, m, d;
  splitDate(k.a[0].date(), &y, &m, &d);
  out.setNumber(m);
}
void fDay(Call& k, Value& out) {
  int y, m, d;
  splitDate(k.a[0].date(), &y, &m, &d);
  out.setNumber(d);
}
void fDow(Call& k, Value& out) { out.setNumber(dayOfWeek(k.a[0].date())); }
// A dayOfWeek result of 0 gives an empty text; otherwise d-1 indexes the names, with 1 giving
// "Domingo".
void fCdow(Call& k, Value& out) {
  static const std::string names[] = {CP("Domingo"), CP("Lunes"),   CP("Martes"), CP("Miércoles"),
                                      CP("Jueves"),  CP("Viernes"), CP("Sábado")};
  int d = dayOfWeek(k.a[0].date());
  setText(out, d ? std::string_view(names[d - 1]) : std::string_view());
}
void fCmonth(Call& k, Value& out) {
  static const char* names[] = {"Enero",      "Febrero", "Marzo",     "Abril",
                                "Mayo",       "Junio",   "Julio",     "Agosto",
                                "Septiembre", "Octubre", "Noviembre", "Diciembre"};
  int y, m, d;
  splitDate(k.a[0].date(), &y, &m, &d);
  // Month 0 gives an empty text.
  setText(out, m ? names[m - 1] : "");
}

// ---- numbers ----

void fInt(Call& k, Value& out) { out.setNumber(std::trunc(N(k, 0))); }
// A negative number of decimals rounds to tens, hundreds and so on: ROUND(1250, -2) divides to
// 12.5, rounds half away to 13 and gives 1300.
void fRound(Call& k, Value& out) {
  int d = I(k, 1);
  if (d < 0) {  // ROUND(1234, -2) is 1200
    double p = std::pow(10.0, -d);
    out.setNumber(roundHalfAway(N(k, 0) / p, 0) * p);
  } else {
    out.setNumber(roundHalfAway(N(k, 0), d));
  }
}
void fAbs(Call& k, Value& out) { out.setNumber(std::fabs(N(k, 0))); }
// MOD() takes the sign of the divisor (MOD(-1,3) is 2), unlike %.
void fMod(Call& k, Value& out) {
  // A zero divisor gives 0 instead of an error. Otherwise fmod keeps the dividend's sign, and
  // adding y moves a nonzero remainder to the divisor's sign: fmod(-1, 3) is -1, and adding 3
  // gives 2.
  double x = N(k, 0), y = N(k, 1);
  if (y == 0) return out.setNumber(0);
  double r = std::fmod(x, y);
  if (r != 0 && ((r < 0) != (y < 0))) r += y;
  out.setNumber(r);
}
// The types are checked again here because the compile-time check lets through arguments of
// unknown type. On a tie, the first argument is returned.
void minMax(Call& k, Value& out, bool max) {
  const Value& a = k.a[0];
  const Value& b = k.a[1];
  if (a.type() != b.type() || !(a.isNumber() || a.isDate()))
    fault(k.n.pos,
          std::string(k.n.b->name) + CP(": los argumentos deben ser dos números o dos fechas"));
  bool firstWins = a.isNumber() ? (max ? a.num() >= b.num() : a.num() <= b.num())
                                : (max ? a.date() >= b.date() : a.date() <= b.date());
  out = firstWins ? a : b;
}
void fMax(Call& k, Value& out) { minMax(k, out, true); }
void fMin(Call& k, Value& out) { minMax(k, out, false); }

void fTransform(Call& k, Value& out) {
  if (!out.isText()) out.setText("");
  std::string r;
  transform(k.a[0], S(k, 1), k.c.settings.dateStyle, r);
  setText(out, r);
}
// Only a constant picture gives a width. For a text argument whose picture has no template, the
// argument's own width is used.
int wTransform(const std::vector<NodePtr>& a, CompileEnv&) {
  const Value* p = a.size() > 1 ? a[1]->constant() : nullptr;
  if (!p || !p->isText()) return 0;
  int w = transformWidth(p->str(), a[0]->type);
  if (w == 0 && a[0]->type == Type::C) w = a[0]->width;
  return w;
}

// DESCEND: a value whose order is the reverse of the argument's.
void fDescend(Call& k, Value& out) {
  // Each text byte b becomes (256 - b) mod 256, so a larger byte becomes a smaller one: 'A' (65)
  // becomes 191, and a zero byte stays 0. A number is negated, a date becomes its negated day
  // number as a number, and a logical is inverted.
  const Value& v = k.a[0];
  switch (v.type()) {
    case Type::C: {
      std::string s = v.str();
      for (char& c : s) c = char((256 - (unsigned char)c) & 0xFF);
      setText(out, s);
      break;
    }
    case Type::N:
      out.setNumber(-v.num());
      break;
    case Type::D:
      out.setNumber(-double(v.date()));
      break;
    case Type::L:
      out.setLogical(!v.log());
      break;
    default:
      out = Value();
      break;
  }
}

// TYPE: the type letter of the expression in a text, "U" when it does not
// compile or names nothing that exists, "UI" when it calls a program
// routine (which TYPE never runs).
void fType(Call& k, Value& out);

// Each row lines its argument letters up with positions. A result of U means makeBuiltinCall takes
// the type from the arguments, which applies to MAX, MIN and DESCEND. RTRIM shares code with TRIM,
// and LASTREC with RECCOUNT. A new entry can make an existing four-letter abbreviation ambiguous.
const Builtin kBuiltins[] = {
    {"STR", 1, 3, "NNN", Type::C, wStr, fStr},
    {"VAL", 1, 1, "C", Type::N, nullptr, fVal},
    {"LEN", 1, 1, "C", Type::N, nullptr, fLen},
    {"SUBSTR", 2, 3, "CNN", Type::C, wSubstr, fSubstr},
    {"LEFT", 2, 2, "CN", Type::C, wArg1, fLeft},
    {"RIGHT", 2, 2, "CN", Type::C, wArg1, fRight},
    {"UPPER", 1, 1, "C", Type::C, wSame, fUpper},
    {"LOWER", 1, 1, "C", Type::C, wSame, fLower},
    {"TRIM", 1, 1, "C", Type::C, wSame, fTrim},
    {"RTRIM", 1, 1, "C", Type::C, wSame, fTrim},
    {"LTRIM", 1, 1, "C", Type::C, wSame, fLtrim},
    {"ALLTRIM", 1, 1, "C", Type::C, wSame, fAlltrim},
    {"PADL", 2, 3, "XNC", Type::C, wArg1, fPadl},
    {"PADR", 2, 3, "XNC", Type::C, wArg1, fPadr},
    {"PADC", 2, 3, "XNC", Type::C, wArg1, fPadc},
    {"SPACE", 1, 1, "N", Type::C, wSpace, fSpace},
    {"REPLICATE", 2, 2, "CN", Type::C, wReplicate, fReplicate},
    {"AT", 2, 2, "CC", Type::N, nullptr, fAt},
    {"RAT", 2, 2, "CC", Type::N, nullptr, fRat},
    {"STRTRAN", 2, 5, "CCCNN", Type::C, nullptr, fStrtran},
    {"STUFF", 4, 4, "CNNC", Type::C, nullptr, fStuff},
    {"CHR", 1, 1, "N", Type::C, wOne, fChr},
    {"ASC", 1, 1, "C", Type::N, nullptr, fAsc},
    {"ISDIGIT", 1, 1, "C", Type::L, nullptr, fIsdigit},
    {"ISALPHA", 1, 1, "C", Type::L, nullptr, fIsalpha},
    {"ISUPPER", 1, 1, "C", Type::L, nullptr, fIsupper},
    {"ISLOWER", 1, 1, "C", Type::L, nullptr, fIslower},
    {"EMPTY", 1, 1, "*", Type::L, nullptr, fEmpty},
    {"DELETED", 0, 0, "", Type::L, nullptr, fDeleted},
    {"RECNO", 0, 0, "", Type::N, nullptr, fRecno},
    {"RECCOUNT", 0, 0, "", Type::N, nullptr, fReccount},
    {"LASTREC", 0, 0, "", Type::N, nullptr, fReccount},
    {"EOF", 0, 0, "", Type::L, nullptr, fEof},
    {"BOF", 0, 0, "", Type::L, nullptr, fBof},
    {"FOUND", 0, 0, "", Type::L, nullptr, fFound},
    {"DATE", 0, 0, "", Type::D, nullptr, fDate},
    {"TIME", 0, 0, "", Type::C, wEight, fTime},
    {"SECONDS", 0, 0, "", Type::N, nullptr, fSeconds},
    {"DTOS", 1, 1, "D", Type::C, wEight, fDtos},
    {"STOD", 1, 1, "C", Type::D, nullptr, fStod},
    {"DTOC", 1, 1, "D", Type::C, wDtoc, fDtoc},
    {"CTOD", 1, 1, "C", Type::D, nullptr, fCtod},
    {"YEAR", 1, 1, "D", Type::N, nullptr, fYear},
    {"MONTH", 1, 1, "D", Type::N, nullptr, fMonth},
    {"DAY", 1, 1, "D", Type::N, nullptr, fDay},
    {"DOW", 1, 1, "D", Type::N, nullptr, fDow},
    {"CDOW", 1, 1, "D", Type::C, nullptr, fCdow},
    {"CMONTH", 1, 1, "D", Type::C, nullptr, fCmonth},
    {"INT", 1, 1, "N", Type::N, nullptr, fInt},
    {"ROUND", 2, 2, "NN", Type::N, nullptr, fRound},
    {"ABS", 1, 1, "N", Type::N, nullptr, fAbs},
    {"MAX", 2, 2, "**", Type::U, nullptr, fMax},
    {"MIN", 2, 2, "**", Type::U, nullptr, fMin},
    {"MOD", 2, 2, "NN", Type::N, nullptr, fMod},
    {"TRANSFORM", 2, 2, "*C", Type::C, wTransform, fTransform},
    {"DESCEND", 1, 1, "*", Type::U, nullptr, fDescend},
    {"TYPE", 1, 1, "C", Type::C, nullptr, fType},
    {"ALIAS", 0, 1, "N", Type::C, nullptr, fAlias},
    {"SELECT", 0, 1, "C", Type::N, nullptr, fSelect},
    {"ORDKEY", 0, 0, "", Type::C, nullptr, fOrdkey},
};

char letterOf(Type t) {
  switch (t) {
    case Type::C:
      return 'C';
    case Type::N:
      return 'N';
    case Type::D:
      return 'D';
    case Type::L:
      return 'L';
    default:
      return 'U';
  }
}

// A tree that calls a program routine answers "UI" without being run. A type known at compile time
// answers directly. Otherwise the tree is evaluated once, and a Fault or RuntimeError gives "U".
std::string typeOfTree(Context& c, const Node* n, bool callsRoutine) {
  if (callsRoutine) return "UI";
  if (n->type != Type::U) return std::string(1, letterOf(n->type));
  try {
    Value v;
    n->eval(c, v);
    return std::string(1, v.typeLetter());
  } catch (const Fault&) {
    return "U";
  } catch (const RuntimeError&) {
    return "U";
  }
}

// A constant argument was compiled once in makeBuiltinCall, so here only its type is taken. A text
// computed at run time is compiled on every call.
void fType(Call& k, Value& out) {
  const FnNode& n = k.n;
  if (n.sub || n.subFailed) {
    setText(out, n.subFailed ? "U" : typeOfTree(k.c, n.sub.get(), n.subCallsRoutine));
    return;
  }
  // A text naming a text that names a text...: a limit on how deep TYPE
  // may look, so that no table content can recurse without end.
  static thread_local int depth = 0;
  // Up to eight nested TYPE compilations proceed; at the ninth level the answer is "U" without
  // compiling.
  if (depth >= 8) return setText(out, "U");
  struct Guard {
    Guard() { ++depth; }
    ~Guard() { --depth; }
  } guard;
  // The inner text compiles against the same home area and record source as the call, so its names
  // resolve as they would in the outer expression.
  CompileEnv env{k.c, n.area, n.src};
  try {
    NodePtr t = compileTree(S(k, 0), env);
    setText(out, typeOfTree(k.c, t.get(), env.sawRoutine));
  } catch (const ExpressionError&) {
    setText(out, "U");
  }
}

// IIF(cond, a, b) evaluates only the branch it returns.
struct IifNode : Node {
  NodePtr cond, a, b;
  // The condition is evaluated into out itself, and the chosen branch then overwrites it.
  void eval(Context& c, Value& out) const override {
    cond->eval(c, out);
    if (!out.isLogical())
      fault(cond->pos, CP("IIF: la condición debe ser lógica, no ") + typeName(out.type()));
    (out.log() ? a : b)->eval(c, out);
  }
  // The node counts as depending on the record only when all three parts do, though at run time
  // only one branch runs.
  bool reads(RecordReads& r) const override { return cond->reads(r) && a->reads(r) && b->reads(r); }
};

// STR with a constant width and decimals: the hot path of "str(codigo,7)".
struct StrConstNode : Node {
  NodePtr arg;
  int w, d;
  // Repeats the type check FnNode would make, since this node replaces the generic call for STR.
  void eval(Context& c, Value& out) const override {
    arg->eval(c, out);
    if (!out.isNumber())
      fault(arg->pos, CP("STR: el argumento 1 debe ser numérico, no ") + typeName(out.type()));
    double n = out.num();
    out.setText(std::string_view());
    formatStr(n, w, d, out.str());
  }
  // Appends straight to the caller's text, so a concatenation needs no separate result string.
  void appendText(Context& c, std::string& dst, Value& tmp) const override {
    arg->eval(c, tmp);
    if (!tmp.isNumber())
      fault(arg->pos, CP("STR: el argumento 1 debe ser numérico, no ") + typeName(tmp.type()));
    appendStr(tmp.num(), w, d, dst);
  }
  bool reads(RecordReads& r) const override { return arg->reads(r); }
};

// Functions whose result depends on their arguments alone (DELETED() and
// RECNO() on the record of the FieldSource, when the key has one).
bool FnNode::reads(RecordReads& r) const {
  // Any function not in this list, and not handled by the two cases below, makes reads return
  // false.
  static const Fn kPure[] = {
      fStr,     fVal,     fLen,       fSubstr, fLeft, fRight,   fUpper,  fLower, fTrim, fLtrim,
      fAlltrim, fSpace,   fReplicate, fAt,     fRat,  fStrtran, fStuff,  fChr,   fAsc,  fIsdigit,
      fIsalpha, fIsupper, fIslower,   fEmpty,  fDtos, fStod,    fYear,   fMonth, fDay,  fDow,
      fInt,     fRound,   fAbs,       fMod,    fMax,  fMin,     fDescend};
  // DELETED and RECNO count only when a FieldSource supplies them, and they set the flag telling
  // which record attribute the expression needs.
  if (b->fn == fDeleted || b->fn == fRecno) {
    if (!src) return false;  // the home area's state
    (b->fn == fDeleted ? r.deleted : r.recno) = true;
    return true;
  }
  if (b->fn == fPadl || b->fn == fPadr || b->fn == fPadc) {
    // A date is padded as the date format shows it.
    if (args[0]->type != Type::C && args[0]->type != Type::N) return false;
  } else if (std::find(std::begin(kPure), std::end(kPure), b->fn) == std::end(kPure)) {
    return false;
  }
  for (const NodePtr& a : args)
    if (!a->reads(r)) return false;
  return true;
}

// An exact name wins. Otherwise a name of four or more letters matches the single entry it is a
// proper prefix of, so "SUBS" finds SUBSTR; two matches give nullptr. The comparison is
// case-sensitive against the upper-case table names.
const Builtin* findBuiltin(const std::string& name) {
  for (const Builtin& b : kBuiltins)
    if (name == b.name) return &b;
  if (name.size() < 4) return nullptr;
  // xBase programs write function names by their first four letters or more.
  const Builtin* hit = nullptr;
  for (const Builtin& b : kBuiltins) {
    if (std::strncmp(b.name, name.c_str(), name.size()) == 0 && std::strlen(b.name) > name.size()) {
      if (hit) return nullptr;  // ambiguous
      hit = &b;
    }
  }
  return hit;
}

}  // namespace

// Exact, case-sensitive membership in a fixed list of names that run code, touch files, change
// settings or the keyboard, or move and change work areas.
bool isForbiddenFunction(const std::string& name) {
  static const char* const kNames[] = {
      "RUN",          "__RUN",        "EVAL",        "MACRO",         "EXECSCRIPT", "COMPILE",
      "__MVPUT",      "__MVPRIVATE",  "__MVPUBLIC",  "FILE",          "FOPEN",      "FCREATE",
      "FCLOSE",       "FERASE",       "FRENAME",     "FWRITE",        "FREAD",      "FSEEK",
      "MEMOWRIT",     "MEMOREAD",     "ERASE",       "DELETEFILE",    "STRTOFILE",  "FILETOSTR",
      "COPYFILE",     "DIRECTORY",    "ADIR",        "DIRCHANGE",     "DIRMAKE",    "DIRREMOVE",
      "MAKEDIR",      "SET",          "SETKEY",      "SETCANCEL",     "SETCOLOR",   "SETMODE",
      "__SETCENTURY", "SHELLEXECUTE", "SWPRUNCMD",   "WINEXEC",       "GETENV",     "QUIT",
      "__QUIT",       "DBUSEAREA",    "DBCLOSEAREA", "DBAPPEND",      "DBDELETE",   "DBRECALL",
      "DBCOMMIT",     "DBSKIP",       "DBGOTO",      "DBGOTOP",       "DBGOBOTTOM", "DBSEEK",
      "DBSELECTAREA", "DBSETFILTER",  "DBSETORDER",  "DBSETRELATION", "ORDCREATE",  "ORDSETFOCUS",
      "FIELDPUT",     "RLOCK",        "FLOCK",       "DBUNLOCK",      "NETUSE",     "ZAP",
      "PACK",         "REPLACE",      "STORE",       "KEYBOARD",      "INKEY",      "__KEYBOARD",
  };
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// Turns a parsed call into a node, or gives nullptr when the name is no builtin. IIF and IF get
// their own node. STR with a known width and decimals becomes a StrConstNode. Every other call
// becomes an FnNode with its type, width and, for TYPE of a constant, the inner tree compiled
// beforehand. Argument types known now are checked now, so those mismatches fault at compile time.
NodePtr makeBuiltinCall(const std::string& name, std::vector<NodePtr>& args, int pos,
                        CompileEnv& env) {
  if (name == "IIF" || name == "IF") {
    if (args.size() != 3) fault(pos, name + ": necesita 3 argumentos");
    if (args[0]->type != Type::U && args[0]->type != Type::L)
      fault(args[0]->pos,
            name + CP(": la condición debe ser lógica, no ") + typeName(args[0]->type));
    auto n = std::make_unique<IifNode>();
    n->pos = pos;
    Type ta = args[1]->type, tb = args[2]->type;
    // Branches of different types give an unknown type. Two text branches take the larger width
    // only when both widths are known, so widths 5 and 8 give 8.
    n->type = ta == tb ? ta : Type::U;
    if (n->type == Type::C)
      n->width =
          (args[1]->width > 0 && args[2]->width > 0) ? std::max(args[1]->width, args[2]->width) : 0;
    else if (n->type != Type::U)
      n->width = n->type == Type::L ? 1 : 8;
    n->cond = std::move(args[0]);
    n->a = std::move(args[1]);
    n->b = std::move(args[2]);
    return n;
  }
  const Builtin* b = findBuiltin(name);
  if (!b) return nullptr;
  int argc = int(args.size());
  // A wrong count faults with the allowed range, such as "SUBSTR: necesita 2 a 3 argumentos".
  if (argc < b->minArgs || argc > b->maxArgs) {
    std::string want = b->minArgs == b->maxArgs
                           ? std::to_string(b->minArgs)
                           : std::to_string(b->minArgs) + " a " + std::to_string(b->maxArgs);
    fault(pos, std::string(b->name) + ": necesita " + want + " argumento" +
                   (b->maxArgs == 1 ? "" : "s"));
  }
  auto n = std::make_unique<FnNode>(args.size());
  n->b = b;
  n->pos = pos;
  n->area = env.homeArea;
  n->src = env.src;
  // Arguments whose type is known now are checked now.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i]->type != Type::U) n->check(i, args[i]->type, args[i]->pos);
  n->type = b->result;
  // MAX, MIN and DESCEND take their type from the first argument, and DESCEND of a date gives a
  // number. MAX and MIN fault now when both types are known and are not two numbers or two dates.
  if (b->fn == fMax || b->fn == fMin || b->fn == fDescend) {
    n->type = args[0]->type;
    if (b->fn == fDescend && n->type == Type::D) n->type = Type::N;
    if (b->fn != fDescend && args[0]->type != Type::U && args[1]->type != Type::U &&
        (args[0]->type != args[1]->type || !(args[0]->type == Type::N || args[0]->type == Type::D)))
      fault(pos, std::string(b->name) + CP(": los argumentos deben ser dos números o dos fechas"));
  }
  // Text width comes from the row's width function; DESCEND of text keeps its argument's width,
  // and otherwise the width is unknown (0). A logical takes 1 and any other known type 8.
  if (n->type == Type::C)
    n->width = b->width ? b->width(args, env) : (b->fn == fDescend ? args[0]->width : 0);
  else if (n->type == Type::L)
    n->width = 1;
  else if (n->type != Type::U)
    n->width = 8;
  // A constant TYPE argument is compiled once here at the caller's depth. A compile failure is
  // recorded, so evaluation answers "U" without trying again.
  if (b->fn == fType && args[0]->constant()) {
    CompileEnv sub{env.c, env.homeArea, env.src};
    sub.depth = env.depth;
    try {
      n->sub = compileTree(args[0]->constant()->str(), sub);
      n->subCallsRoutine = sub.sawRoutine;
    } catch (const ExpressionError&) {
      n->subFailed = true;
    }
  }
  // The constant node is chosen when both values are known: a missing width is 10 and missing
  // decimals are 0. A value that is not a constant in range makes constInt give -1, which keeps
  // the generic node. A constant outside its range faults now.
  if (b->fn == fStr) {
    int w = args.size() > 1 ? constInt(args, 1) : 10;
    int d = args.size() > 2 ? constInt(args, 2) : 0;
    if (args.size() > 1 && args[1]->constant() && !(w > 0 && w <= 255))
      fault(args[1]->pos, "STR: el ancho debe ser de 1 a 255");
    if (args.size() > 2 && args[2]->constant() && !(d >= 0 && d <= 18))
      fault(args[2]->pos, "STR: los decimales deben ser de 0 a 18");
    if (w > 0 && d >= 0) {
      auto s = std::make_unique<StrConstNode>();
      s->pos = pos;
      s->type = Type::C;
      s->width = w;
      s->w = w;
      s->d = d;
      s->arg = std::move(args[0]);
      return s;
    }
  }
  // args is moved from only here and on the IIF and StrConstNode paths; when nullptr is returned,
  // the caller's args are untouched.
  n->args = std::move(args);
  return n;
}

}  // namespace tables::expr
