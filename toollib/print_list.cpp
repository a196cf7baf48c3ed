/*
 * Sends a listing's lines to the console's printer output between OPENXLIST and CLOSEXLIST. The
 * constructor opens the setting's file only when no printer output is open yet, and ours_ records
 * that the destructor must close it; line places each text one row below the last, and formFeed
 * starts a page.
 */
#include "toollib/print_list.h"

#include "console/console.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/xbase_text.h"
#include "toollib/dialogs.h"
#include "toollib/ini.h"
#include "toollib/keywait.h"

namespace dazad {

PrintList::PrintList() {
  OPENXLIST();
  auto& c = console::con();
  if (!c.printerOpen()) {
    path_ = tables::resolvePath(tables::ctx(), GET_INI("arch_lista", "0", "lista.prn"));
    std::string why;
    if (!c.setPrinterFile(path_, true, &why)) {
      CARTEL_1(tables::CP("No Se Puede Imprimir En ") + path_ + ": " + why);
      CLOSEXLIST();
      return;
    }
    ours_ = true;
  }
  ok_ = true;
}

PrintList::~PrintList() {
  if (!ok_) return;
  try {
    if (ours_) console::con().closePrinter();
    CLOSEXLIST();
  } catch (...) {
  }
}

void PrintList::line(std::string_view text) {
  if (!ok_) return;
  auto& c = console::con();
  // The first line after construction or a form feed stays on the current row when the printer
  // sits at column 0; every later line goes one row down.
  const int row = first_ && c.printerCol() == 0 ? c.printerRow() : c.printerRow() + 1;
  first_ = false;
  c.printAt(row, 0, text);
}

void PrintList::formFeed() {
  if (!ok_) return;
  auto& c = console::con();
  if (c.printerRow() == 0) c.printAt(1, 0, "");
  c.printAt(0, 0, "");
  first_ = true;
}

}  // namespace dazad
