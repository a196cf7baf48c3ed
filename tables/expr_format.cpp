// Text conventions of the evaluator: STR() without allocation, the text
// comparison rules, and TRANSFORM pictures.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tables/expr_node.h"
#include "tables/xbase_text.h"

namespace tables::expr {

namespace {
// Powers of ten, indexed by the number of decimals. appendStr indexes it only after checking that
// decimals is 0 to 9, so ten entries cover every use.
const double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
}

// Clears out and then appends, so a string passed in again keeps its capacity from one call to the
// next.
void formatStr(double n, int width, int decimals, std::string& out) {
  out.clear();
  appendStr(n, width, decimals, out);
}

// Fast path for the common STR forms. It rounds half away from zero, scales the value to an
// integer, writes the digits right to left into a stack buffer, then pads on the left with blanks
// to the width. For n=-3.456, width 7 and 2 decimals, scaled is -346, the text is "-3.46", and the
// padded result is "  -3.46".
void appendStr(double n, int width, int decimals, std::string& out) {
  if (width > 0 && width <= 255 && decimals >= 0 && decimals <= 9 && std::isfinite(n)) {
    double r = roundHalfAway(n, decimals);
    double scaled = r * kPow10[decimals];
    if (std::fabs(scaled) < 1e13) {  // beyond, the reference rules handle the last digits
      long long u = std::llround(std::fabs(scaled));
      // A value that rounds to zero prints without a sign, so -0.001 with 2 decimals gives "0.00",
      // not "-0.00".
      bool neg = scaled < 0 && u != 0;
      char buf[40];
      int i = sizeof buf;
      for (int d = 0; d < decimals; ++d) {
        buf[--i] = char('0' + u % 10);
        u /= 10;
      }
      if (decimals > 0) buf[--i] = '.';
      do {
        buf[--i] = char('0' + u % 10);
        u /= 10;
      } while (u);
      if (neg) buf[--i] = '-';
      int len = int(sizeof buf) - i;
      // The fast text is used only when it fits the width; a wider result falls through to str(),
      // which decides how an overflowing number is shown.
      if (len <= width) {
        out.append(size_t(width - len), ' ');
        out.append(buf + i, size_t(len));
        return;
      }
    }
  }
  out += str(n, width, decimals);  // the rare forms: too wide, huge, many decimals
}

// SET EXACT off: the comparison stops at the end of the right text, so a
// left text that begins with the right one is equal (and every text equals
// the empty text); a right text longer than the left sorts after it.
// SET EXACT on: trailing blanks do not count; otherwise whole texts compare.
// Bytes compare as unsigned CP850 codes.
int compareText(std::string_view a, std::string_view b, bool exact) {
  size_t la = a.size(), lb = b.size();
  // Only the longer side's trailing blanks are cut, and only down to the other side's length. So
  // "AB " against "AB" compares equal, but "AB " against "ABC" still compares the blank with 'C'.
  if (exact) {
    while (la > lb && a[la - 1] == ' ') --la;
    while (lb > la && b[lb - 1] == ' ') --lb;
  }
  size_t m = la < lb ? la : lb;
  if (m) {
    int r = std::memcmp(a.data(), b.data(), m);
    if (r) return r < 0 ? -1 : 1;
    if (la == lb) return 0;
    // Here the common prefix is equal and the lengths differ. With exact on, or when the right
    // text is longer, the shorter text sorts first. With exact off and a longer left text, the
    // texts are equal: "ABC" against "AB" gives 0, but "AB" against "ABC" gives -1.
    if (exact || lb > la) return la < lb ? -1 : 1;
    return 0;
  }
  // At least one text is empty here. With exact off, any text equals an empty right text, while an
  // empty left text sorts before a non-empty right one.
  if (la == lb) return 0;
  if (exact) return la < lb ? -1 : 1;
  return lb == 0 ? 0 : -1;
}

// A whole number below 1e15 in magnitude prints with no decimal point. Any other value prints with
// 8 rounded decimals and then drops its trailing zeros and a bare point, so 2.5 gives "2.5" and
// 1/3 gives "0.33333333".
std::string numberText(double n) {
  if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8f", roundHalfAway(n, 8));
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

namespace {

struct Picture {
  std::string flags;     // upper case function letters after '@'
  std::string_view tpl;  // the template
  bool has(char f) const { return flags.find(f) != std::string::npos; }
};

// Splits "@FLAGS TEMPLATE" at the first blank: the letters after '@' become the upper-case flags
// and the rest is the template. "@Z 999.99" gives flags "Z" and template "999.99"; a picture that
// starts with '@' and has no blank has flags only.
Picture splitPicture(std::string_view pic) {
  Picture p;
  if (!pic.empty() && pic[0] == '@') {
    size_t e = pic.find(' ');
    std::string_view f =
        pic.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1);
    p.flags = upperAscii(f);
    p.tpl = e == std::string_view::npos ? std::string_view() : pic.substr(e + 1);
  } else {
    p.tpl = pic;
  }
  return p;
}

bool isDigitSlot(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// With no template, the number takes STR's form in width 10, with two decimals when it has a
// fraction. With a template, the digit slots before and after the dot fix the rounding and the
// room. When the integer digits plus a minus sign outnumber the integer slots, the template is
// filled with '*' and the dot is kept.
void transformNumber(double n, const Picture& p, std::string& out) {
  if (p.tpl.empty()) {
    int dec = n == std::floor(n) ? 0 : 2;
    out = str(n, 10, dec);
  } else {
    std::string_view t = p.tpl;
    size_t dot = t.find('.');
    int intSlots = 0, decSlots = 0;
    for (size_t i = 0; i < t.size(); ++i)
      if (isDigitSlot(t[i])) (dot != std::string_view::npos && i > dot ? decSlots : intSlots)++;
    double r = roundHalfAway(n, decSlots);
    char buf[400];
    int len = std::snprintf(buf, sizeof buf, "%.*f", decSlots, std::fabs(r));
    std::string digits(buf, len > 0 && len < int(sizeof buf) ? size_t(len) : 0);
    size_t d = digits.find('.');
    std::string ip = digits.substr(0, d), fp = d == std::string::npos ? "" : digits.substr(d + 1);
    bool neg = r < 0 && digits.find_first_not_of("0.") != std::string::npos;
    if (ip == "0" && intSlots > 0 && decSlots > 0 && intSlots < 2 && neg)
      ip.clear();  // "-.50" fits "9.99"
    if (int(ip.size()) + (neg ? 1 : 0) > intSlots || digits.empty()) {
      out.assign(t.size(), '*');
      if (dot != std::string_view::npos) out[dot] = '.';
    } else {
      out.assign(t.size(), ' ');
      // Integer part, right to left.
      size_t end = dot == std::string_view::npos ? t.size() : dot;
      int k = int(ip.size()) - 1;
      bool signDone = !neg;
      // Fills right to left. Each digit slot takes the next integer digit, the first free slot
      // after that takes the minus sign, and the remaining slots become blanks, or '*' for a '*'
      // slot. A comma shows only while digits remain to its left: 1234.5 with "9,999.99" gives
      // "1,234.50", and 5 with "9,999" gives "    5".
      for (size_t i = end; i-- > 0;) {
        char c = t[i];
        if (isDigitSlot(c)) {
          if (k >= 0) {
            out[i] = ip[size_t(k--)];
          } else if (!signDone) {
            out[i] = '-';
            signDone = true;
          } else {
            out[i] = c == '*' ? '*' : ' ';
          }
        } else if (c == ',') {
          out[i] = k >= 0 ? ',' : ' ';
        } else {
          out[i] = c;
        }
      }
      if (dot != std::string_view::npos) {
        out[dot] = '.';
        size_t j = 0;
        for (size_t i = dot + 1; i < t.size(); ++i) {
          char c = t[i];
          // Decimal slots take the rounded fraction's digits, and '0' once those run out; other
          // characters after the dot are copied as they stand.
          out[i] = isDigitSlot(c) ? (j < fp.size() ? fp[j++] : '0') : c;
        }
      }
    }
  }
  // @Z blanks the whole result when the number rounds to zero at 9 decimals; @B moves the text to
  // the left and keeps its length.
  if (p.has('Z') && roundHalfAway(n, 9) == 0) out.assign(out.size(), ' ');
  if (p.has('B')) {
    std::string_view l = ltrim(out);
    std::string s(l);
    s.resize(out.size(), ' ');
    out = s;
  }
}

// Each slot character takes the next input character, or a blank past the end of the input; '!'
// takes it in upper case. Under @R, literals are inserted between the input characters. Without
// @R, a literal covers and skips the input character under it: "ABCD" through "XX-XX" gives "AB-D
// " without @R and "AB-CD" with it.
void transformText(std::string_view s, const Picture& p, std::string& out) {
  if (p.tpl.empty()) {
    out.assign(s);
  } else {
    bool insert = p.has('R');
    out.clear();
    size_t j = 0;
    for (char c : p.tpl) {
      switch (c) {
        case '9':
        case '#':
        case 'X':
        case 'A':
        case 'N':
        case 'L':
        case 'Y':
        case '*':
        case '$':
          out += j < s.size() ? s[j] : ' ';
          ++j;
          break;
        case '!':
          out += j < s.size() ? upperCp850(s.substr(j, 1)) : std::string(" ");
          ++j;
          break;
        default:
          out += c;
          if (!insert) ++j;  // a literal takes the place of the character under it
          break;
      }
    }
  }
  // @! upper-cases the whole result, literals included, with or without a template.
  if (p.has('!')) out = upperCp850(out);
}

}  // namespace

// A date ignores the picture and shows in the current date style. A logical shows Y or N when the
// template begins with Y or y, and T or F otherwise. Any other type gives an empty text.
void transform(const Value& v, std::string_view picture, const DateStyle& ds, std::string& out) {
  Picture p = splitPicture(picture);
  switch (v.type()) {
    case Type::N:
      transformNumber(v.num(), p, out);
      break;
    case Type::C:
      transformText(v.str(), p, out);
      break;
    case Type::D: {
      std::string s = dtoc(v.date(), ds);
      out = s;
      break;
    }
    case Type::L: {
      bool yn = !p.tpl.empty() && (p.tpl[0] == 'Y' || p.tpl[0] == 'y');
      out = v.log() ? (yn ? "Y" : "T") : (yn ? "N" : "F");
      break;
    }
    default:
      out.clear();
      break;
  }
}

// The width transform will produce, used for sizing at compile time. Text or a number with a
// template takes the template's length. A number without one takes 10, STR's width, and a logical
// takes 1. Anything else, including text without a template, gives 0, meaning unknown.
int transformWidth(std::string_view picture, Type valueType) {
  Picture p = splitPicture(picture);
  if (!p.tpl.empty() && (valueType == Type::C || valueType == Type::N)) return int(p.tpl.size());
  if (valueType == Type::N) return 10;
  if (valueType == Type::L) return 1;
  return 0;
}

}  // namespace tables::expr
