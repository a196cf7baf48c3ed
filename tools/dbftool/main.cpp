// dbftool: looks into tables and compound index bags for a technician.
//   dbftool dump TABLE
//   dbftool tags BAG
//   dbftool keys BAG TAG
//   dbftool index TABLE BAG TAG "KEY" ["FOR"]
//   dbftool verify [--args "ARG ..."] TABLE [BAG ...]
// dump, tags, keys and verify open the files for reading only (a technician
// may look into tables he may not write); index writes. Keys that call the
// chain's own routines (tolbanex's IMPORTA) are computed by the programs'
// code (key_routines.h); --args gives the arguments of the run that wrote
// the bag when the routine depends on them (tolbanex STK).
// Output is UTF-8; the files hold CP850. Exit status 0 on success, 1 when
// verify found differences, 2 when a file cannot be read or the command is
// wrong.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tables/cdx_bag.h"
#include "tables/cdx_key_codec.h"
#include "tables/cdx_verify.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tools/dbftool/key_routines.h"

using namespace tables;
namespace fs = std::filesystem;

namespace {

void out(const std::string& cp850) {
  std::string u = cp850ToUtf8(cp850);
  u += '\n';
  std::fwrite(u.data(), 1, u.size(), stdout);
}

int usage() {
  std::fputs(
      "usage: dbftool dump TABLE\n"
      "       dbftool tags BAG\n"
      "       dbftool keys BAG TAG\n"
      "       dbftool index TABLE BAG TAG \"KEY\" [\"FOR\"]\n"
      "       dbftool verify [--args \"ARG ...\"] TABLE [BAG ...]\n",
      stderr);
  return 2;
}

// A field's text made safe for a one-line, "|"-separated dump: a backslash
// doubles; CR, LF, TAB and NUL become \r, \n, \t and \0; the separator and
// every other control byte become \xHH. In a memo a line break (CR LF) shows
// as \n.
std::string escaped(std::string_view s, bool memo) {
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(s.size());
  for (size_t k = 0; k < s.size(); ++k) {
    unsigned char c = (unsigned char)s[k];
    if (memo && c == '\r' && k + 1 < s.size() && s[k + 1] == '\n') {
      r += "\\n";
      ++k;
      continue;
    }
    switch (c) {
      case '\\':
        r += "\\\\";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\t':
        r += "\\t";
        break;
      case '\0':
        r += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F || c == '|') {
          r += "\\x";
          r += kHex[c >> 4];
          r += kHex[c & 15];
        } else {
          r += char(c);
        }
    }
  }
  return r;
}

// A field as the dump shows it (before escaping).
std::string fieldText(WorkArea& wa, int i) {
  const FieldDef& f = wa.field(i);
  std::string_view raw = wa.raw(i);
  switch (f.type) {
    case 'C':
      return std::string(rtrim(raw));
    case 'N':
    case 'F':
      return std::string(rtrim(ltrim(raw)));
    case 'D':
      return std::string(rtrim(raw));
    case 'L':
      return (!raw.empty() && std::strchr("TtYy", raw[0])) ? "T" : "F";
    case 'M': {
      Value v = wa.get(i);
      return v.isText() ? v.str() : std::string();
    }
    default: {
      Value v = wa.get(i);
      switch (v.type()) {
        case Type::N:
          return cdx::numberText(v.num());
        case Type::D:
          return std::string(rtrim(dtos(v.date())));
        case Type::L:
          return v.log() ? "T" : "F";
        case Type::C:
          return std::string(rtrim(v.str()));
        default:
          return {};
      }
    }
  }
}

bool openTable(Context& c, const std::string& file, OpenMode mode) {
  c.settings.autoOpen = false;
  WorkArea& wa = c.areas().current();
  if (!wa.use(file, {}, mode)) {
    std::fprintf(stderr, "dbftool: %s is in use by another program\n", file.c_str());
    return false;
  }
  return true;
}

int dump(Context& c, const std::string& table) {
  if (!openTable(c, table, OpenMode::ReadOnly)) return 2;
  WorkArea& wa = c.areas().current();
  for (wa.goTop(); !wa.eof(); wa.skip(1)) {
    std::string line = std::to_string(wa.recno()) + (wa.deleted() ? "*" : " ");
    for (int i = 0; i < wa.fieldCount(); ++i) {
      line += '|';
      line += escaped(fieldText(wa, i), wa.field(i).type == 'M');
    }
    out(line);
  }
  return 0;
}

// The table beside a bag: same name, extension .dbf, any case.
std::string tableBeside(const std::string& bag) {
  fs::path p(bag);
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::string want = upperAscii(p.stem().string()) + ".DBF";
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    if (upperAscii(it->path().filename().string()) == want) return it->path().string();
  return {};
}

// Opens the bag with the table beside it when there is one (key types from
// the table), else on its own (key types from the key expressions).
std::unique_ptr<CdxBag> openBag(Context& c, const std::string& name) {
  std::string bag = resolvePath(c, withDefaultExtension(name, ".cdx"));
  if (!fs::is_regular_file(bag)) fail("open index", name, "file not found");
  std::string table = tableBeside(bag);
  if (!table.empty()) {
    c.settings.autoOpen = false;
    WorkArea& wa = c.areas().current();
    try {
      if (wa.use(table, {}, OpenMode::ReadOnly)) return CdxBag::open(wa, bag, true);
    } catch (const RuntimeError&) {
      // A table we cannot read or keys it cannot compile: read the bag alone.
      wa.close();
    }
  }
  return CdxBag::openDetached(bag);
}

int tags(Context& c, const std::string& bagPath) {
  auto bag = openBag(c, bagPath);
  for (int i = 0; i < bag->orderCount(); ++i) {
    CdxOrder& o = bag->cdxOrder(i);
    out(o.name() + "|" + o.keyText() + "|" + o.forText() + "|" + std::to_string(o.keyLength()) +
        "|" + std::string(1, o.keyType()) + "|" + (o.descending() ? "D" : "A") + "|" +
        (o.unique() ? "U" : ""));
  }
  return 0;
}

int keys(Context& c, const std::string& bagPath, const std::string& tagName) {
  auto bag = openBag(c, bagPath);
  CdxOrder* o = bag->findOrder(tagName);
  if (!o) {
    std::fprintf(stderr, "dbftool: %s has no tag %s\n", bagPath.c_str(), tagName.c_str());
    return 2;
  }
  cdx::Tag t(bag->file(), o->headerOffset(), o->name(), o->storedType());
  cdx::File::Section s(bag->file(), false);
  cdx::Cursor cur;
  for (bool ok = t.first(cur); ok; ok = t.next(cur)) {
    const cdx::Entry& e = t.entry(cur);
    std::string_view k(e.key);
    // Keys of nullable fields carry a leading marker byte.
    if (o->keyLength() > 1 && (bag->file().header(o->headerOffset(), o->name()).options & 0x02) &&
        !k.empty() && uint8_t(k[0]) == 0x80)
      k.remove_prefix(1);
    out(std::to_string(e.recno) + "|" + cdx::keyToText(k, o->storedType()));
  }
  return 0;
}

int index(Context& c, const std::vector<std::string>& a) {
  if (!openTable(c, a[0], OpenMode::Exclusive)) return 2;
  WorkArea& wa = c.areas().current();
  std::string name = indexOn(wa, a[1], a[2], a[3], a.size() > 4 ? a[4] : std::string()).name();
  wa.close();
  std::fprintf(stderr, "dbftool: tag %s built\n", name.c_str());
  return 0;
}

int verify(Context& c, const std::vector<std::string>& a) {
  if (!openTable(c, a[0], OpenMode::ReadOnly)) return 2;
  WorkArea& wa = c.areas().current();
  std::vector<std::string> bags(a.begin() + 1, a.end());
  if (bags.empty()) {
    fs::path p(wa.path());
    std::string prod = resolveBagPath(wa, (p.parent_path() / p.stem()).string() + ".cdx");
    if (prod.empty()) {
      std::fprintf(stderr, "dbftool: %s has no production index\n", a[0].c_str());
      return 2;
    }
    bags.push_back(prod);
  }
  bool clean = true;
  for (const std::string& b : bags) {
    std::string path = resolveBagPath(wa, b);
    if (path.empty()) fail("open index", b, "file not found");
    for (const std::string& d : verifyBag(wa, path)) {
      out(fs::path(path).filename().string() + ": " + d);
      clean = false;
    }
  }
  return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8ToCp850(argv[i]));
  if (args.empty()) return usage();
  const std::string cmd = args[0];
  args.erase(args.begin());
  // The arguments of the program run that wrote the bag (verify).
  std::vector<std::string> runArgs;
  if (cmd == "verify" && !args.empty() && args[0].starts_with("--args")) {
    std::string words;
    if (args[0].starts_with("--args=")) {
      words = args[0].substr(7);
      args.erase(args.begin());
    } else if (args[0] == "--args" && args.size() > 1) {
      words = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else {
      return usage();
    }
    size_t at = 0;
    while ((at = words.find_first_not_of(' ', at)) != std::string::npos) {
      size_t end = words.find(' ', at);
      runArgs.push_back(words.substr(at, end == std::string::npos ? end : end - at));
      at = end;
    }
  }
  Context c;
  Context::Activate act(c);
  try {
    dbftool::registerKeyRoutines(c, runArgs);
    if (cmd == "dump" && args.size() == 1) return dump(c, args[0]);
    if (cmd == "tags" && args.size() == 1) return tags(c, args[0]);
    if (cmd == "keys" && args.size() == 2) return keys(c, args[0], args[1]);
    if (cmd == "index" && (args.size() == 4 || args.size() == 5)) return index(c, args);
    if (cmd == "verify" && !args.empty()) return verify(c, args);
    return usage();
  } catch (const RuntimeError& e) {
    std::fflush(stdout);
    std::string r = cp850ToUtf8(e.report());
    std::fputs(r.c_str(), stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 2;
  }
}
