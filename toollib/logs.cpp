/*
 * Appends to text logs so that a failed write never stops the work. A write error is caught,
 * recorded per file in the context's unwritableLogs, and shown only the first time on the
 * console's bottom row; later failures of the same file return false silently.
 */
#include "toollib/logs.h"

#include "console/console.h"
#include "tables/context.h"
#include "tables/error.h"
#include "tables/file_services.h"
#include "tables/xbase_text.h"
#include "toollib/screen.h"

namespace dazad {

std::string logTroubleLine(std::string_view file, std::string_view cause, int width) {
  std::string line = "Sigue Sin Escribir " + std::string(file) + ": " + std::string(cause);
  // A width of zero or less leaves the line uncut.
  if (width > 0 && line.size() > size_t(width)) line.resize(size_t(width));
  return line;
}

bool appendLog(std::string_view file, std::string_view bytes) {
  tables::Context& c = tables::ctx();
  try {
    tables::appendToFile(c, file, bytes);
    return true;
  } catch (const tables::RuntimeError& e) {
    std::string name(file);
    // emplace fails for a log already recorded, so only its first failure is shown.
    if (!c.unwritableLogs.emplace(name, e.detail()).second) return false;
    if (console::hasConsole()) {
      std::string line = logTroubleLine(name, e.detail(), scr::maxCol() + 1);
      // Padded to the whole row so the line covers what was on the bottom row.
      line.resize(size_t(scr::maxCol() + 1), ' ');
      scr::writeAt(scr::maxRow(), 0, line, "gr+/r");
    }
    return false;
  }
}

}  // namespace dazad
