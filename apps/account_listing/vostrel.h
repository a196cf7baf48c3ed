// vostrel: lists the delivery notes (RE vouchers, and the invoices TK when
// asked) charged to customer accounts over a date window, grouped by
// customer with each voucher's items, customer subtotals and grand totals,
// into list_re.txt; fills the spreadsheet table list_rex with the same
// vouchers and hands it to the converter (A_XLS). Before listing it
// refreshes the holder name of every account from the customer register.
//
// A run: the form (Esc ends it, nothing touched); the checks (every table,
// index file and field it needs, list_rex and list_re free) before anything
// is written; list_rex emptied; the name refresh; the selection into the
// work table list_re (all of compenca's fields, indexed on "cliente" into
// list_re.cdx); the listing; the hand-off.
#pragma once
#include <string>
#include <vector>

#include "tables/value.h"

namespace vostrel {

// The program's body (runUtility applies the start-up profile first).
// Exit status: 0 done or abandoned on the form; 2 refused before any change
// (arguments, a missing or unreadable table, index file or field); 3
// list_rex or list_re held by another program, or a shared table whose open
// the operator gave up.
int run(const std::vector<std::string>& args);

// The tables the run reads and writes, with the fields it needs of each.
struct Needed {
  const char* file;    // with extension, as looked for in the data directory
  const char* fields;  // blank-separated field names ("" for an index file)
};
const std::vector<Needed>& neededFiles();

}  // namespace vostrel
