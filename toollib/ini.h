// The configuration store: named text settings in the shared table
// `ini.dbf` with its bag `ini`, for all terminals or for one terminal.
// Nothing is cached: every call opens the table, looks one entry up and
// closes it.
//
// Layout of the table (ours; create it with createIniTable):
//   NOMBRE   C(15)  setting name, upper case
//   TERMINAL N(2,0) terminal number, 0 for the entry of all terminals
//   VALOR    C(100) the value, stored trimmed
// Bag `ini.cdx`, one tag INI with the key UPPER(NOMBRE)+STR(TERMINAL,2): the
// 17-character entry key (name upper case padded or cut to 15, terminal
// right-aligned in 2).
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/value.h"

namespace dazad {

// The stored value (trimmed) of the entry, or `dflt` unchanged when the
// table is missing, the entry is missing or its value is blank. When the
// table is held exclusively and the operator gives up its open with Esc, a
// failure box is shown and the program ends.
tables::Value GET_INI(std::string_view name, std::string_view term,
                      const tables::Value& dflt = tables::Value::text(""));
std::string GET_INI(std::string_view name, std::string_view term, std::string_view dflt);
// Replaces the value of an existing entry under a record lock; nothing when
// the entry, or the table, is missing.
void PUT_INI(std::string_view name, std::string_view term, std::string_view value);

// The 17-character entry key of a name and a terminal text ("0" all
// terminals, otherwise read as a number).
std::string iniKey(std::string_view name, std::string_view term);

struct IniEntry {
  std::string name;
  int terminal = 0;
  std::string value;
};
// The entries the utilities and the library read, with their documented
// defaults (terminal 0).
std::vector<IniEntry> defaultIniEntries();
// Writes `dir`/ini.dbf and ini.cdx (replacing them) holding `entries`.
void createIniTable(const std::string& dir,
                    const std::vector<IniEntry>& entries = defaultIniEntries());

}  // namespace dazad
