// The one key wait of the library and the program-wide keys it serves:
// Alt+C (end the program after a confirmation and an access check),
// Alt+F10 (diagnostic screen of open tables and active routines), Ctrl with
// keypad minus or plus (font size), the wheel as arrow keys, and the idle
// exit of text viewers. Also the fixed pause, the screen-mode and font
// routines, the key actions a host binds to keys, and the empty hooks and
// entry points that the point-of-sale program fills in.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/value.h"

namespace dazad {

// Waits for a key and returns its code, or 0 when `seconds` (> 0) passed.
// Each wait step asks the console for an event for at most one second, so a
// time-out below one second acts as one step.
int TECLA_N(double seconds = 0);
// Makes TECLA_N the key wait of every wait of the console (entry forms, the
// text viewer, the field of a question box or an operator prompt), so the
// program-wide keys work wherever the program waits; shows the viewer
// ("READTEXT") and a form's read ("READ") in the call chain that Alt+F10
// lists and the exit log writes; gives forms the program's status-line
// setting. Part of the start-up profile.
void serveConsoleWaits();
// Waits `seconds` without reading keys (typed keys stay in the buffer).
void PAUSA(double seconds);
// The exit confirmation (Alt+C): returns when not confirmed, else writes
// log_altc.txt, closes every table and ends the program.
void ALTC();
// The diagnostic screen (Alt+F10), only with the right for task 0. Returns 0.
int MUESTRA_TYP();
// Lists the open tables on the screen.
void TABLAS_ABI();
// With show false: whether a routine whose name contains `name` is active,
// from the caller outward. With show true: writes the active routines at
// column 55 (row = level) and returns false.
bool ES_PROC_ACTIVO(std::string_view name, bool show = false);
// Font height one pixel smaller (-1) or larger (+1). Returns true.
bool CHG_SIZE(int step);
// CHG_SIZE(-1) after Ctrl+keypad minus, else CHG_SIZE(1).
bool CHG_SIZEX();
// Grows the font while the console accepts it, when "ajuste_video" allows
// it and the environment variable AJUSTE_VIDEO is empty. Returns 0.
int MAX_FUENTE();
// Screen modes "80x25", "132x50", "100x50", "80x50", "80x30", "80x40",
// "100x40", "80x43"; any other text changes nothing. Returns true.
bool MODO_PANT(std::string_view mode);

// Key actions.
bool PUT_ENTER();
bool PUT_ESCAPE();
bool PUT_NADA();
int PUT_ARROBA();

// Hooks, empty here: the point-of-sale program installs its own.
int WS(std::string_view state);
int SALIDAQ();
int PUT_IO(std::string_view text);

// The print output the host opens and closes around a printed listing
// (print_list.h): the host's OPENXLIST and CLOSEXLIST entries.
void OPENXLIST();
void CLOSEXLIST();

// The three hooks go through these slots; a host (or a test) may fill them.
struct Hooks {
  int (*ws)(std::string_view) = nullptr;
  int (*salidaq)() = nullptr;
  int (*putIo)(std::string_view) = nullptr;
};
Hooks& hooks();

// The entry points the point-of-sale routines call (MANDA_MAIL(file,
// subject), MOVS_CLI(code, from, to), BROWSEAR(title), SETINGS(n),
// WIN_GETOPENFILENAME(title, folder, filters), OPENXLIST(), ...) go through
// named slots that the host fills in: the point-of-sale program, poshost,
// a test. An entry with nothing installed does nothing and gives 0. Names
// in any case.
using HostEntry = std::function<tables::Value(std::vector<tables::Value>& args)>;
// Installs `fn` for `name`; an empty fn takes it out again.
void setHostEntry(std::string_view name, HostEntry fn);
bool hasHostEntry(std::string_view name);
tables::Value callHostEntry(std::string_view name, std::vector<tables::Value> args = {});
// The names of the entry points the library calls, upper case.
const std::vector<std::string>& hostEntryNames();

// The exit log's lines (exact bytes, without PUTLOGTXT's framing).
std::string altcHeader();  // "Fecha | Hora | Vddr | PtoVta"
std::string altcExitLine(std::string_view dateText, std::string_view time, int vddr, int term);

}  // namespace dazad
