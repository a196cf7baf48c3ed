// kelvasto: erases the order files (extension beginning with PD) written on
// or before a cut-off date, keeps a dated copy of the order log `log_ped`,
// marks its rows of that age deleted and has the reorganiser drenmax32
// remove them.
#pragma once
#include <string>
#include <vector>

#include "console/console.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/value.h"

namespace smalltools {

// The order files of the data directory, in name order.
std::vector<tables::DirEntry> orderFiles(const tables::Context& c);

struct KelvastoOutcome {
  int erased = 0, kept = 0, notErasable = 0;
  std::string backup;   // name of the copy of log_ped.dbf
  bool marked = false;  // log_ped could be opened for our exclusive use
  long rowsMarked = 0;
  bool reorganised = false;  // drenmax32 was started
};

// Steps after the form: listing and erasing, backup, marking, reorganising.
// `reorganiser` is the command run at the end ("drenmax32 3 log_ped").
KelvastoOutcome purgeOrders(tables::Context& c, console::Console& con, tables::Date cutoff,
                            const std::string& reorganiser);

// The program's body, run by dazad::runUtility("kelvasto", ...) after the
// start-up profile: form, purge. Esc on the form ends it with nothing
// changed.
int kelvastoBody(tables::Context& c, console::Console& con, const std::vector<std::string>& args);
// The whole program in a context and console the caller set up: the
// start-up profile of kelvasto, then the body.
int kelvasto(tables::Context& c, console::Console& con, const std::vector<std::string>& args);

}  // namespace smalltools
