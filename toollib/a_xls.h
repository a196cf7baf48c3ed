// The spreadsheet hand-off A_XLS: gives a table of the data directory to the
// converter planivex and, when asked, lets the operator open the result at
// once. In a program that has not installed it (every utility but vostrel)
// A_XLS is the library's placeholder and does nothing; vostrel installs
// this working version at its start, which then takes the placeholder's
// place for every call of the program.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dazad {

// Makes A_XLS run the converter in this program (vostrel), or, with false,
// the placeholder again.
void installSpreadsheetHandOff(bool on = true);
bool spreadsheetHandOffInstalled();

// The eleven parameters of A_XLS after their defaults: QUE, MOSTRAR ("N"),
// CC1..CC5, APENDEA, HAGO_SUBTOTAL, COL_PIVOT, COL_SUMA (".": not given).
// Parameters beyond the eleventh are dropped.
std::vector<std::string> axlsParameters(std::vector<std::string> params);

// The converter's argument vector: "planivex", the table, the view flag S or
// N, then parameters 3 to 11 unchanged. The texts go as they are (CP850
// turned into the terminal's UTF-8): no command interpreter sees them.
std::vector<std::string> converterArgs(const std::vector<std::string>& params, bool view);

// A_XLS(QUE [, MOSTRAR [, CC1 ... COL_SUMA]]), when installed: saves the
// screen; when MOSTRAR is "S" asks "Desea Verlo Con Excel Ahora?"; runs
// planivex in the data directory and waits for it; says what the converter
// reported when it failed or had something to say (its output is kept off
// the screen while it runs); restores the screen. Returns nothing of use.
void A_XLS(const std::vector<std::string>& params);
inline void A_XLS(std::string_view que, std::string_view mostrar = "N") {
  A_XLS(std::vector<std::string>{std::string(que), std::string(mostrar)});
}

// The converter's name, found on PATH or beside the running program.
inline constexpr const char* kSpreadsheetConverter = "planivex";

}  // namespace dazad
