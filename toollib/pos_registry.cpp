/*
 * Builds the library's point-of-sale routines into one registry and makes them callable as program
 * routines of an expression context. Each group function in posGroups() fills the registry once,
 * on the first call of posRegistry(). registerPosRoutines then wraps every description in a
 * routine that checks its arguments with checkPosArguments before running the C++ behind a
 * PosCall. PosCall gives typed access to those arguments and writes by-reference ones back.
 * parseHostValue and formatHostValue turn values into text a host types and shows, and read such
 * text back.
 */
#include "toollib/pos_registry.h"

#include <cmath>
#include <cstdio>

#include "tables/error.h"
#include "toollib/access.h"
#include "toollib/keywait.h"

namespace dazad {

using tables::CP;
using tables::Value;

// ---- The groups: one line each ------------------------------------------------------

const std::vector<PosGroup>& posGroups() {
  // The order here is the order in which the groups fill the registry. A group that adds a name
  // already added replaces the earlier routine in place.
  static const std::vector<PosGroup> groups = {
      {"payments", registerPaymentRoutines},
      {"archives", registerArchiveRoutines},
      {"tool_menu", registerToolMenuRoutines},
      {"counters", registerCounterRoutines},
      {"customers", registerCustomerRoutines},
      {"customer_forms", registerCustomerFormRoutines},
      {"traceability", registerTraceabilityRoutines},
      {"coverage", registerCoverageRoutines},
      {"product_panel", registerProductPanelRoutines},
      {"lookups", registerLookupRoutines},
  };
  return groups;
}

const PosRegistry& posRegistry() {
  // The registry is a function-local static, so the lambda runs once, on the first call. Later
  // calls return the same object, which lives until the program ends.
  static const PosRegistry registry = [] {
    PosRegistry r;
    for (const PosGroup& g : posGroups()) g.add(r);
    return r;
  }();
  return registry;
}

// ---- PosCall ------------------------------------------------------------------------

const Value& PosCall::arg(size_t i) const {
  // An index past the arguments gets this shared default Value, so callers may ask for trailing
  // optional arguments that were left out.
  static const Value nil;
  return i < args_.size() ? args_[i] : nil;
}

std::string PosCall::text(size_t i, std::string_view dflt) const {
  const Value& v = arg(i);
  // Only a text argument is returned. A number or date of the same position gives `dflt`, without
  // any conversion.
  return v.isText() ? v.str() : std::string(dflt);
}

double PosCall::number(size_t i, double dflt) const {
  const Value& v = arg(i);
  return v.isNumber() ? v.num() : dflt;
}

tables::Decimal PosCall::decimal(size_t i, int scale) const {
  // This goes through number(), so an argument that is missing or is not a number becomes 0 at the
  // given scale.
  return tables::Decimal::fromDouble(number(i), scale);
}

tables::Date PosCall::date(size_t i, tables::Date dflt) const {
  const Value& v = arg(i);
  return v.isDate() ? v.date() : dflt;
}

bool PosCall::logical(size_t i, bool dflt) const {
  const Value& v = arg(i);
  return v.isLogical() ? v.log() : dflt;
}

std::string PosCall::refName(size_t i) const { return i < refs_.size() ? refs_[i] : std::string(); }

void PosCall::setRef(size_t i, const Value& v) {
  std::string name = refName(i);
  // The variable is written only when the caller passed one. The local argument is updated either
  // way, so a later arg(i) sees the new value.
  if (!name.empty()) c_.memvars.assign(name, v);
  if (i < args_.size()) args_[i] = v;
}

// ---- PosRegistry ----------------------------------------------------------------------

void PosRegistry::add(PosRoutine r) {
  // Names are stored in upper case so that find() ignores case. A second routine with the same
  // name takes the first one's place and keeps its position.
  r.name = tables::upperAscii(r.name);
  for (auto& x : routines_)
    if (x.name == r.name) {
      x = std::move(r);
      return;
    }
  routines_.push_back(std::move(r));
}

void PosRegistry::hostValue(std::string_view name, Value initial) {
  values_.emplace_back(tables::upperAscii(name), std::move(initial));
}

void PosRegistry::bindKey(int key, std::string_view routine) {
  keys_.push_back({key, tables::upperAscii(routine)});
}

const PosRoutine* PosRegistry::find(std::string_view name) const {
  std::string n = tables::upperAscii(name);
  for (const auto& r : routines_)
    if (r.name == n) return &r;
  return nullptr;
}

// ---- Checking and registering -------------------------------------------------------------

namespace {

const char* typeWord(char t) {
  switch (t) {
    case 'C':
      return tables::typeName(tables::Type::C);
    case 'N':
      return tables::typeName(tables::Type::N);
    case 'D':
      return tables::typeName(tables::Type::D);
    case 'L':
      return tables::typeName(tables::Type::L);
    default:
      return "cualquiera";
  }
}

std::string argLabel(size_t i, const PosParam& p) {
  return "el argumento " + std::to_string(i + 1) + " (" + p.name + ")";
}

}  // namespace

std::string checkPosArguments(const PosRoutine& r, const std::vector<Value>& args) {
  const size_t n = r.params.size();
  if (args.size() > n && !r.variadic)
    return r.name + CP(" recibe a lo sumo ") + std::to_string(n) + CP(" argumento(s) y llegaron ") +
           std::to_string(args.size());
  // Each position up to the longer of the parameters and the arguments is checked. Arguments
  // beyond the last parameter (variadic) use that parameter's description through min(i, n-1). For
  // example, with params {a 'C', b 'N' optional} and args ("x"), position 1 is absent but
  // optional, so the result is "".
  for (size_t i = 0; i < std::max(n, args.size()); ++i) {
    // This is reached only when there is at least one argument, because the loop runs only then.
    if (n == 0) return r.name + CP(" no recibe argumentos");
    const PosParam& p = r.params[std::min(i, n - 1)];
    // A NIL argument counts as absent, so an optional parameter can be skipped in the middle of
    // the list.
    const bool present = i < args.size() && !args[i].isNil();
    if (!present) {
      if (i < n && !p.optional) return r.name + ": falta " + argLabel(i, p);
      continue;
    }
    if (p.type != 'U' && args[i].typeLetter() != p.type)
      return r.name + ": " + argLabel(i, p) + " debe ser " + typeWord(p.type) + CP(" y llegó ") +
             tables::typeName(args[i].type());
  }
  return {};
}

void registerPosRoutines(tables::Context& c) {
  registerRoutines(c);  // OK_VENDE, STR_0, PUEDE
  const PosRegistry& reg = posRegistry();
  for (const PosRoutine& r : reg.routines()) {
    // rp points into the static registry, which outlives every context, so the captured pointer
    // stays valid.
    const PosRoutine* rp = &r;
    tables::RoutineShape shape;
    // A 'U' result leaves the shape's type at its default.
    switch (r.result) {
      case 'C':
        shape.type = tables::Type::C;
        break;
      case 'N':
        shape.type = tables::Type::N;
        break;
      case 'D':
        shape.type = tables::Type::D;
        break;
      case 'L':
        shape.type = tables::Type::L;
        break;
      default:
        break;
    }
    shape.width = r.width;
    c.registerRoutine(
        r.name,
        [rp](tables::Context& cx, tables::RoutineCall& call) {
          std::string why = checkPosArguments(*rp, call.args);
          if (!why.empty()) tables::fail("llamada", rp->name, why);
          PosCall pc(cx, call.args, call.refs);
          return rp->fn(pc);
        },
        shape);
  }
  // The host's entry points are callable from expressions too.
  for (const std::string& name : hostEntryNames()) {
    // A host entry is skipped when a routine of that name already exists, so registry and library
    // routines win over it.
    if (c.findRoutine(name)) continue;
    c.registerRoutine(name, [name](tables::Context&, tables::RoutineCall& call) {
      return callHostEntry(name, call.args);
    });
  }
  // Only missing variables are created, so a second call keeps values that the program has changed
  // since.
  for (const auto& [name, value] : reg.hostValues())
    if (!c.memvars.exists(name)) c.memvars.makePublic(name, value);
}

// ---- Host values ----------------------------------------------------------------------------

std::optional<Value> parseHostValue(std::string_view text, std::string* why) {
  auto bad = [&](const char* what) -> std::optional<Value> {
    if (why) *why = std::string(what) + ": " + std::string(text);
    return std::nullopt;
  };
  // A prefix is one letter followed by ':'. An unknown letter falls through to plain text, so
  // "x:5" stays the text "x:5".
  if (text.size() >= 2 && text[1] == ':') {
    const char kind = char(std::tolower(static_cast<unsigned char>(text[0])));
    std::string_view rest = text.substr(2);
    switch (kind) {
      case 'c':
        return Value::text(rest);
      case 'n': {
        // Digits with an optional sign and one decimal point, nothing else.
        size_t i = 0, digits = 0;
        bool point = false;
        // "-12.5" passes this check. "." has no digits, and in "1e5" the loop stops at 'e' with i
        // short of the end, so both are rejected.
        if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) ++i;
        for (; i < rest.size(); ++i) {
          if (rest[i] >= '0' && rest[i] <= '9')
            ++digits;
          else if (rest[i] == '.' && !point)
            point = true;
          else
            break;
        }
        if (digits == 0 || i != rest.size()) return bad(CP("no es un número").c_str());
        return Value::number(tables::val(rest));
      }
      case 'd': {
        if (rest.empty()) return Value::date(tables::kEmptyDate);
        // The date must be exactly 8 characters, and stod must give something other than the empty
        // date.
        tables::Date d = rest.size() == 8 ? tables::stod(rest) : tables::kEmptyDate;
        if (d == tables::kEmptyDate) return bad("no es una fecha AAAAMMDD");
        return Value::date(d);
      }
      case 'l': {
        std::string u = tables::upperAscii(rest);
        // S and Y are accepted as true alongside T, and N as false.
        if (u == "T" || u == "S" || u == "Y" || u == ".T.") return Value::logical(true);
        if (u == "F" || u == "N" || u == ".F.") return Value::logical(false);
        return bad(CP("no es un lógico T/F").c_str());
      }
      default:
        break;
    }
  }
  return Value::text(text);
}

std::string formatHostValue(const Value& v) {
  switch (v.type()) {
    case tables::Type::C:
      return std::string(tables::rtrim(v.str()));
    case tables::Type::N: {
      double n = v.num();
      // Whole numbers below 1e15 are printed exactly, so 12.0 gives "12". Anything else goes
      // through str with 10 decimals and has its trailing zeros cut: 12.5 gives "12.5000000000",
      // then "12.5".
      if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", n);
        return buf;
      }
      std::string s = tables::str(n, 40, 10);
      s = std::string(tables::ltrim(s));
      if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
      }
      // A tiny negative value such as -1e-11 is shown as "-0.0000000000" and trims to "-0", which
      // is reported as "0".
      return s == "-0" ? "0" : s;
    }
    case tables::Type::D:
      // The empty date is shown as "", which "d:" reads back as the empty date.
      return v.date() == tables::kEmptyDate ? std::string() : tables::dtos(v.date());
    case tables::Type::L:
      return v.log() ? ".T." : ".F.";
    default:
      return "NIL";
  }
}

}  // namespace dazad
