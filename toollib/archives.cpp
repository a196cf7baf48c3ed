/*
 * Unpacks ZIP archives into flat folders, and renames a product code across the purchase and
 * statistics tables. unpackArchive reads each regular member with libarchive and writes it through
 * a temporary file that is synced and then renamed into place. PROCESA_ZIP maps a one-letter kind
 * to the price archive or to a folder of archives, and deletes only the archives unpacked
 * completely. CASCADA checks the codes and the required tables, logs the change, then rewrites
 * CODIGO table by table; registerArchiveRoutines exposes both as POS routines.
 */
#include "toollib/archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "toollib/clock.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/pos_registry.h"
#include "toollib/screen.h"
#include "toollib/startup.h"
#include "toollib/table_glue.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Frame;
using tables::Value;

// ---- Unpacking ----------------------------------------------------------------------------

namespace {

// The member's name as written into the folder: its last component, with
// both kinds of separator; "" when nothing usable is left.
std::string flatName(std::string_view path) {
  // Both '/' and '\\' count as separators, so "DIR\\A.DBF" becomes "A.DBF". Any control character
  // rejects the name.
  size_t cut = path.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (name == "." || name == "..") return {};
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20) return {};
  return name;
}

// fsync on the folder makes the renamed entries durable; the callers here ignore its result.
bool syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes the current member's data to a temporary file of `folder`, forces
// it to disk and renames it to `name`. Empty `why` on success, otherwise why
// not (the temporary file is gone); `broken` when the archive itself could
// not be read on (nothing after it can be trusted).
struct Extracted {
  std::string why;
  bool broken = false;
};

Extracted extractMember(struct archive* a, const std::string& folder, const std::string& name) {
  Extracted x;
  // The temporary file sits in the target folder, so rename stays on one file system and replaces
  // an existing file of that name in a single step.
  std::string tmpl = folder + "/.procesa_zip.XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    x.why = "no se pudo crear un archivo temporal: " + tables::errnoText(errno);
    return x;
  }
  std::string& why = x.why;
  for (;;) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int r = archive_read_data_block(a, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      const char* e = archive_error_string(a);
      why = std::string("archivo da") + CP("ñ") + "ado: " + (e ? e : "error de lectura");
      x.broken = true;
      break;
    }
    // Sparse members carry their offset; a hole reads as zeros.
    if (::lseek(fd, offset, SEEK_SET) < 0) {
      why = tables::errnoText(errno);
      break;
    }
    const char* p = static_cast<const char*>(buf);
    while (size > 0) {
      ssize_t n = ::write(fd, p, size);
      // A write interrupted by a signal is retried, and a short write continues from where it
      // stopped.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        why = "no se pudo escribir: " + tables::errnoText(errno);
        break;
      }
      p += n;
      size -= size_t(n);
    }
    if (!why.empty()) break;
  }
  // The data is synced before close and rename, so the final name never appears before its data is
  // on disk.
  if (why.empty() && ::fsync(fd) != 0)
    why = "no se pudo forzar a disco: " + tables::errnoText(errno);
  // A close error is reported only when nothing failed earlier, which keeps the first reason.
  if (::close(fd) != 0 && why.empty()) why = "no se pudo cerrar: " + tables::errnoText(errno);
  if (why.empty() && ::rename(tmpl.c_str(), (folder + "/" + name).c_str()) != 0)
    why = "no se pudo renombrar: " + tables::errnoText(errno);
  if (!why.empty()) ::unlink(tmpl.c_str());
  return x;
}

}  // namespace

// complete needs both reaching the end of the archive and an empty refused list, so a broken
// archive or any skipped member makes it incomplete.
UnpackResult unpackArchive(const std::string& path, const std::string& folder) {
  UnpackResult res;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  archive_read_support_filter_all(a);
  if (archive_read_open_filename(a, path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    const char* e = archive_error_string(a);
    res.refused.push_back(std::string("no se pudo abrir: ") + (e ? e : "formato desconocido"));
    archive_read_free(a);
    return res;
  }
  bool readToEnd = false;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) {
      readToEnd = true;
      break;
    }
    // ARCHIVE_WARN still gives a usable header; only worse results stop the loop.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      const char* e = archive_error_string(a);
      res.refused.push_back(std::string("archivo da") + CP("ñ") +
                            "ado: " + (e ? e : "error de lectura"));
      break;
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string member = raw ? raw : "";
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) continue;  // folders are flattened away
    // Links and special files are refused but reading goes on; folders are skipped without being
    // refused.
    if (type != AE_IFREG || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
      res.refused.push_back(member + CP(": no es un archivo común"));
      continue;
    }
    const std::string name = flatName(member);
    if (name.empty()) {
      res.refused.push_back(member + ": nombre no utilizable");
      continue;
    }
    // A later member with the same flat name replaces an earlier one, since rename overwrites.
    Extracted x = extractMember(a, folder, name);
    if (!x.why.empty()) {
      res.refused.push_back(member + ": " + x.why);
      // A read error inside the data ends the whole pass, while a write failure skips only this
      // member.
      if (x.broken) break;
      continue;
    }
    res.written.push_back(name);
  }
  archive_read_free(a);
  if (!res.written.empty()) syncFolder(folder);
  res.complete = readToEnd && res.refused.empty();
  return res;
}

namespace {

// One entry for each letter that PROCESA_ZIP accepts.
struct Kind {
  char letter;
  const char* folder;   // DOS path; nullptr for the price archive
  const char* message;  // UTF-8, shown in CP850
};
const Kind kKinds[] = {
    {'P', nullptr, "Descompactando Archivo de Precios..."},
    {'V', "\\TVL\\VADEMECU", "Descompactando Archivos de Vademécums..."},
    {'A', "\\TVL\\AFILIADO", "Descompactando Archivos de Afiliados..."},
    {'M', "\\TVL\\MEDICOS", "Descompactando Archivos de Médicos..."},
    {'C', "\\TVL\\CLINICAS", "Descompactando Archivos de Clínicas..."},
    {'N', "\\TVL\\NORMAS", "Descompactando Archivos de Normas..."},
};

std::string joinNames(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

// The kind is trimmed and upper-cased and must be exactly one letter of kKinds; any other text
// only clears and restores the screen.
void PROCESA_ZIP(std::string_view kindIn) {
  Frame f("PROCESA_ZIP");
  auto saved = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  const std::string colour = scr::colour();
  scr::setColour(ctxText("NORMAL"));
  scr::clear(1, 0, scr::maxRow(), scr::maxCol());
  const std::string kind = tables::upperAscii(tables::rtrim(tables::ltrim(kindIn)));
  const Kind* k = nullptr;
  for (const Kind& x : kKinds)
    if (kind.size() == 1 && kind[0] == x.letter) k = &x;
  if (k) {
    auto& m = ctx().memvars;
    m.makePrivate("TEL_1_X", Value::text(""));
    m.makePrivate("TEL_1_FILA", Value::number(0));
    f.line(__LINE__);
    CARTEL_1(CP(k->message), true);
    std::vector<std::string> kept;  // archives not fully unpacked, with why
    if (!k->folder) {
      // The price archive's name comes from the ini (default precios.zip). It unpacks into the
      // data directory itself and is never deleted.
      const std::string name = GET_INI("zip_precios", "0", "precios.zip");
      const std::string path = tables::resolvePath(ctx(), name);
      const std::string folder = tables::resolvePath(ctx(), ".");
      if (!tables::fileExists(ctx(), name)) {
        kept.push_back(name + ": no se encuentra");
      } else {
        UnpackResult r = unpackArchive(path, folder);
        if (!r.complete) kept.push_back(name + " (" + joinNames(r.refused) + ")");
      }
    } else {
      const std::string folder = tables::resolvePath(ctx(), k->folder);
      // Each *.ZIP of the kind's folder unpacks into that same folder and is deleted only when
      // complete. The others are listed with their reasons.
      for (const tables::DirEntry& e :
           tables::listDirectory(ctx(), std::string(k->folder) + "\\*.ZIP")) {
        const std::string path = folder + "/" + e.name;
        UnpackResult r = unpackArchive(path, folder);
        if (r.complete)
          ::unlink(path.c_str());
        else
          kept.push_back(e.name + " (" + joinNames(r.refused) + ")");
      }
      syncFolder(folder);
    }
    scr::beep(3000, 1);
    scr::beep(1000, 1);
    CARTEL_12();
    if (!kept.empty()) {
      f.line(__LINE__);
      CARTEL_3("No Se Pudieron Descompactar (Quedan Sin Borrar):", joinNames(kept),
               "Presione Una Tecla Para Continuar");
    }
  }
  scr::setColour(colour);
  scr::restore(*saved);
}

// ---- CASCADA ---------------------------------------------------------------------------------

namespace {

// A product code as the item and purchase tables hold it: right-aligned in
// 7; "" when it cannot be one.
std::string codeKey(std::string_view code) {
  // " 123 " becomes "    123" (four blanks and 123). A blank code, or one longer than 7, gives "",
  // which CASCADA refuses.
  std::string t(tables::rtrim(tables::ltrim(code)));
  if (t.empty() || t.size() > 7) return {};
  return std::string(7 - t.size(), ' ') + t;
}

struct CodeTable {
  std::string table, bag;
};

// Changes every record of the open area whose code is `from` (sought in its
// controlling order) to `to`, each under the retrying lock. At most `limit`
// records (0: all). Returns the records changed.
int changeCodes(const std::string& from, const std::string& to, int limit) {
  Frame f("CAMBIA_CODIGOS");
  auto& wa = ctx().areas().current();
  const int fi = wa.fieldIndex("CODIGO");
  int changed = 0;
  // Seeks again after each change instead of skipping, because the changed record leaves its place
  // under `from` in the order. It ends when no record with `from` is left, or at the limit.
  while (wa.seek(Value::text(from), false)) {
    f.line(__LINE__);
    RBLOQUEO2();
    // Read again under the lock: another terminal may have changed it.
    if (wa.get(fi).str() == from) {
      wa.put(fi, Value::text(to));
      wa.commit();
      ++changed;
    }
    wa.unlock();
    if (limit && changed >= limit) break;
  }
  return changed;
}

// Opens the table in the current area (closing what is there) with its bag.
bool openWithBag(const CodeTable& t) {
  if (!NETUSE(t.table)) return false;
  glue::addBag(t.bag);
  // The table's own bag too, so that every tag of it stays in step.
  const std::string own = t.table + ".cdx";
  // Bag names are compared without regard to case, so the table's own bag is not added twice when
  // it is the named bag.
  if (tables::upperAscii(t.bag) != tables::upperAscii(t.table) && glue::fileExists(own))
    glue::addBag(own);
  ctx().areas().current().setOrder(1);
  return true;
}

}  // namespace

bool CASCADA(std::string_view oldCode, std::string_view newCode) {
  Frame f("CASCADA");
  const std::string from = codeKey(oldCode), to = codeKey(newCode);
  // Everything is checked before the first change.
  std::string why;
  if (from.empty() || to.empty())
    why = CP("Cambio De Código: Los Códigos No Pueden Estar En Blanco Ni Pasar De 7");
  else if (from == to)
    why = CP("Cambio De Código: El Código Nuevo Es Igual Al Anterior");
  // compitem and compras, each with its bag, must exist; the monthly statistics tables are
  // optional.
  const std::vector<CodeTable> main = {{"compitem", "compite3"}, {"compras", "compras3"}};
  for (const auto& t : main) {
    if (!why.empty()) break;
    if (!glue::fileExists(t.table + ".dbf") || !glue::fileExists(t.bag + ".cdx"))
      why = CP("Cambio De Código: Falta ") + t.table + ".dbf o " + t.bag + ".cdx";
  }
  if (!why.empty()) {
    f.line(__LINE__);
    CARTEL_1(why);
    return false;
  }

  const tables::Date today = DATE1();
  // The change is logged before any table is touched.
  PUTLOGTXT("log_casc.txt", tables::dtoc(today, ctx().settings.dateStyle) + "|" + timeText() + "|" +
                                from + "->" + to + "|");
  glue::KeepAlias keep;
  auto& areas = ctx().areas();
  // Every table opens into this same area, each replacing the one before, and the area is closed
  // at the end.
  areas.select(0);
  const int area = areas.selected();
  auto saved = scr::save(10, 20, 12, 60);
  scr::clear(10, 20, 12, 60);
  scr::frame(10, 20, 12, 60, 1);
  auto step = [&](const char* text) {
    scr::clear(11, 21, 11, 59);
    scr::writeAt(11, 22, text);
  };
  bool done = true;
  step("Actualizando Compitem!");
  f.line(__LINE__);
  if (openWithBag(main[0]))
    changeCodes(from, to, 0);
  else
    done = false;
  areas.select(area);
  step("Actualizando Compras!");
  f.line(__LINE__);
  if (openWithBag(main[1]))
    changeCodes(from, to, 0);
  else
    done = false;
  areas.select(area);
  step(CP("Actualizando Estadística!").c_str());
  int year = 0, month = 0, day = 0;
  tables::splitDate(today, &year, &month, &day);
  // Covers the six months before the current one and wraps the year: in month 3, k=3 gives m=0,
  // which becomes 12 of the previous year, so MEF_12yy and COF_12yy. A zero year skips all six.
  for (int k = 1; k <= 6 && year > 0; ++k) {
    int m = month - k, y = year;
    while (m < 1) m += 12, --y;
    const std::string mmyy = STR_0(double(m), 2) + STR_0(double(y % 100), 2);
    const CodeTable t{"MEF_" + mmyy, "COF_" + mmyy};
    // A missing month is skipped without making done false; in a monthly table at most one record
    // changes.
    if (!glue::fileExists(t.table + ".DBF") || !glue::fileExists(t.bag + ".cdx")) continue;
    areas.select(area);
    f.line(__LINE__);
    if (openWithBag(t))
      changeCodes(from, to, 1);
    else
      done = false;
  }
  areas.select(area);
  glue::close();
  scr::restore(*saved);
  // done is false only when a table that was found could not be opened.
  return done;
}

// Both routines take text arguments and return an empty value, so CASCADA's result is dropped.
void registerArchiveRoutines(PosRegistry& r) {
  r.add({"PROCESA_ZIP", {{"tipo", 'C'}}, 'U', [](PosCall& c) {
           PROCESA_ZIP(c.text(0));
           return Value();
         }});
  r.add({"CASCADA", {{"codigo_viejo", 'C'}, {"codigo_nuevo", 'C'}}, 'U', [](PosCall& c) {
           CASCADA(c.text(0), c.text(1));
           return Value();
         }});
}

}  // namespace dazad
