/*
 * Thin wrappers that pass each table operation to the current work area of the active context. The
 * open and append attempts also store their outcome in the area set's network-error flag, so a
 * refusal comes back as false rather than as an exception. KeepAlias records the current alias
 * when it is built and selects it again on restoreNow or on destruction, so a routine can switch
 * areas and still give the caller back its selection.
 */
#include "toollib/table_glue.h"

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/xbase_text.h"
#include "toollib/startup.h"

namespace dazad::glue {

using tables::ctx;

void createBag(const std::string& path, std::string_view tag, std::string_view keyExpr) {
  tables::indexOn(ctx().areas().current(), path, tag, keyExpr);
}

// The network-error flag is written on every attempt and cleared on success, so it reflects this
// open and not an earlier refusal.
bool open(std::string_view file, std::string_view alias, tables::OpenMode mode) {
  auto& areas = ctx().areas();
  bool ok = areas.current().use(file, alias, mode);
  areas.setNetError(!ok);
  return ok;
}

// A bag already attached (the production bag opened with the table) is
// not attached a second time.
void addBag(std::string_view name) {
  auto& wa = ctx().areas().current();
  // A name that resolves to no file is a run-time error of the table layer rather than a false
  // return.
  std::string path = tables::resolveBagPath(wa, name);
  if (path.empty()) tables::fail("open index", std::string(name), "no existe el archivo");
  // Bags are compared by resolved path. A bag the area already holds, such as the production bag
  // opened with the table, is skipped rather than attached twice.
  for (int i = 0; i < wa.bagCount(); ++i)
    if (wa.bag(i).path() == path) return;
  tables::useIndex(wa, path);
}

void close() { ctx().areas().current().close(); }
bool lockRecord() { return ctx().areas().current().lockRecord(); }
bool lockFile() { return ctx().areas().current().lockFile(); }
void unlock() { ctx().areas().current().unlock(); }
void commit() { ctx().areas().current().commit(); }

bool appendBlank() {
  auto& areas = ctx().areas();
  bool ok = areas.current().append();
  areas.setNetError(!ok);
  return ok;
}

void clearAllRelations() {
  auto& areas = ctx().areas();
  // Areas are numbered from 1 to kAreas, and free areas are skipped.
  for (int n = 1; n <= tables::WorkAreaSet::kAreas; ++n) {
    auto& wa = areas.area(n);
    if (wa.used()) wa.clearRelations();
  }
}

void setFilter(tables::ExpressionPtr cond) { ctx().areas().current().setFilter(std::move(cond)); }

bool fileExists(std::string_view file) { return tables::fileExists(ctx(), file); }

std::string currentAlias() {
  auto& wa = ctx().areas().current();
  return wa.used() ? wa.alias() : std::string();
}

KeepAlias::KeepAlias() : alias_(currentAlias()) {}

// The destructor may run while an exception is unwinding, and a second throw there would end the
// program, so a failed select is swallowed.
KeepAlias::~KeepAlias() {
  try {
    restoreNow();
  } catch (...) {
  }
}

void KeepAlias::restoreNow() {
  // An empty alias means the area was free when the guard was built, and nothing is selected.
  if (!alias_.empty()) ctx().areas().select(alias_);
}

}  // namespace dazad::glue
