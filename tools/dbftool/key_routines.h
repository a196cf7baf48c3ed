// The chain's own routines that index keys call, registered in dbftool's
// program context so that it can check every bag the chain's programs
// write: IMPORTA and ESTA_EN_PAMI (tolbanex's pepetbx.cdx, key
// "str(codvar,13)+importa()") and STR_0. They are computed by the programs'
// own code. What they read is opened for reading only, the first time a key
// calls them, where the program finds it: the settings in ini.dbf of the
// data directory (the folder of the table the keys are computed on; the
// entry of all terminals, as GET_INI reads it) and the PAMI list
// \tvl\vademecu\v_pami under the DOS-path root (BRANCHDB_DOS_ROOT).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tables/context.h"

namespace dbftool {

// `runArgs` are the arguments of the program run that wrote the bag, for
// the routines whose results depend on them (tolbanex: a first argument
// beginning with STK turns the stock-and-sales rule off).
void registerKeyRoutines(tables::Context& c, const std::vector<std::string>& runArgs);

// The value of a setting of `dir`/ini.dbf as GET_INI finds it for all
// terminals (trimmed; empty when the table or the entry is missing), read
// from a read-only open. The selected area is kept.
std::string readSetting(tables::Context& c, const std::string& dir, std::string_view name);

}  // namespace dbftool
