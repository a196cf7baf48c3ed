// One run of the product de-duplication: the parameters, the settings of
// the configuration store, the checks made before anything is changed, the
// purge of old order files, the order file of the day, the backup copy
// producto.tbx, the de-duplication index pepetbx.cdx built over the copy and
// attached to the live master as order 9, the grouping walk that retires
// the duplicates under single-attempt record locks, the final pass that
// clears the bar code and stock of the retired products, and the closing
// lines.
//
// The product master stays shared with the terminals. A file the run needs
// that is missing, damaged, lacks a field or an order, or is held by another
// program stops the run before anything is changed, with a message naming
// it.
#pragma once
#include <string>
#include <vector>

#include "tables/value.h"

namespace tolbanex {

constexpr const char* kLog = "log_tnox.txt";
constexpr const char* kTemplate = "ped_stru.dbf";
constexpr const char* kBackup = "producto.tbx";
constexpr const char* kIndex = "pepetbx.cdx";
constexpr const char* kIndexKey = "str(codvar,13)+importa()";
constexpr const char* kIndexFor = "codvar>0";
constexpr const char* kPami = "\\tvl\\vademecu\\v_pami";

// "tbx" + the last five digits of the date as yyyymmdd + ".pdt".
std::string orderFileName(tables::Date today);

// The program's body. Returns the exit status: tables::kExitDone,
// kExitRefused (a rejected source order, a file missing or unusable),
// kExitInUse (a table held by another program); a run-time error is
// carried out to the program frame.
int run(const std::vector<std::string>& args);

}  // namespace tolbanex
