// Start-up profile of the utilities, the program-wide context values the
// library reads, the table helpers with retry and on-screen notice, the
// business date, and the text logs.
//
// Every routine runs inside the caller's program: it works on the current
// work area of the active context (tables::ctx()) unless it says otherwise,
// and the routines that open a table of their own give the caller back its
// selected alias.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/context.h"
#include "tables/value.h"

namespace dazad {

// ---- Start-up profile --------------------------------------------------------
// What a utility sets before anything else. An empty optional means "not
// set": the program's start value stays.
struct StartupProfile {
  const char* program;
  bool setsDriver;                 // chooses the dBASE/FoxPro-CDX driver
  std::optional<bool> autoOpen;    // open a table's production index on open
  std::optional<bool> exclusive;   // open exclusively by default
  std::optional<bool> hardCommit;  // force data to disk on commit
  std::optional<bool> confirm;     // form fields need Enter
  std::optional<bool> scoreboard;  // form status messages on the top row
  std::optional<bool> dayFirst;    // date format "dd/mm/yy"
  std::optional<int> epoch;        // two-digit years from
  int rows, cols;                  // screen size
  bool clearScreen;
  const char* colour;  // screen colour set before clearing; nullptr none
};

// The profile of one of the eight utilities, by program name (any case);
// nullptr for an unknown name.
const StartupProfile* startupProfile(std::string_view program);
const std::vector<StartupProfile>& startupProfiles();

// Applies the start values of every program (exclusive on, automatic index
// on, hard commit on, soft seek off, deleted off, exact off, dates
// month/day/yy read 1900-1999, confirm off, status line on) and then the
// program's profile: settings of the active context and the console size.
// Also creates the context values (createContextValues). An unknown program
// name is a run-time error.
void applyStartupProfile(std::string_view program);

// Creates, as public variables, every context value the library reads, with
// a neutral initial value, keeping any that the host already created:
// VDDR 0, CAJER 0, PERFIL2 "", N_VDDR "", VDDR_SUP 0, _TERM 0, ID_SUC2 0,
// SALIR_LIST 0, _ALTC .F., ESCAPAR 27, F1 28, OLIN "1", SYS_FEC "",
// ARCH_FECHA "FEC_SYS", _LETRA_W 8, _LETRA_S 16, and the colour names of
// DAZAD().
void createContextValues();

// Readers of the context values; an absent value reads as its neutral one.
double ctxNumber(std::string_view name, double neutral = 0);
std::string ctxText(std::string_view name, std::string_view neutral = {});
bool ctxLogical(std::string_view name, bool neutral = false);

// Sets the five colour names REVERSO, NORMAL, SUBRAYA, INTENSO, INTENSO2.
void DAZAD();

// ---- Table helpers -------------------------------------------------------------
// Opens `file` into the current area (program's default mode), retrying while
// another program holds it; from the fifth failure a notice is up. Returns
// false when the operator gave up with Esc (the area is then free). Attempts
// are paced a few tens of milliseconds apart (a file server is not hammered).
bool NETUSE(std::string_view file, std::string_view alias = {}, std::string_view driver = {});
// Locks the current record, retrying (notice and contention log from the
// fifth attempt, then one attempt a second or per key). Always true.
bool RBLOQUEO2();
// The same for the whole current table, without the log. Always true.
bool RBLOQUEO();
// Appends a blank record to the current table, retrying; logs every refusal
// to log_appe.txt, warns from the tenth and ends the program at the 20th
// (exit status tables::kExitNetworkAlarm). `change` names, for the operator,
// what the record was for ("journal entry of product 100: VENTA 10.00 ->
// 12.00"); when the append gives up it is written to log_appe.txt and left
// on the last screen.
bool APENDIZAR(std::string_view change = {});
// APENDIZAR for records already filled (WorkArea::appendReady: each counted
// only once whole): the same retries, log and end of the program. `changes`
// name what the records are for, one text each.
bool appendFilled(const std::vector<std::string>& images, const std::vector<std::string>& changes);
// True when the file exists and another program has it open so that it
// cannot be opened exclusively.
bool EN_USO(std::string_view file);
// Clears every relation and closes every table.
void CERRARTODO();
// True when the table under `alias` (current area when empty) has the field.
bool HAY_CAMPO(std::string_view name, std::string_view alias = {});
// The business date from the date table ARCH_FECHA; the computer's date
// when that table cannot be read (missing, damaged, without a date field
// FECHA, or its open given up with Esc). Also stored as text in SYS_FEC.
// An empty date table gives the empty date. Never a run-time error.
tables::Date DATE1();
// What DATE1 finds in the date table: the date of its first record (the
// empty date for an empty table), or no date and why not. For a program
// that checks before it starts that the business date can be read.
struct DateTableRead {
  std::optional<tables::Date> date;
  bool abandoned = false;  // the operator gave up the open (Esc)
  std::string why;         // log text (CP850) when there is no date
};
DateTableRead readDateTable();
// Appends CR LF + line to the text log `file` (relative names are in the data
// directory). Returns 0. A log that cannot be written is told once per run
// on the console (appendLog) and the program goes on.
int PUTLOGTXT(std::string_view file, std::string_view line);
// The value as text of exactly `width` characters, zero-padded on the left.
std::string STR_0(const tables::Value& v, int width);
std::string STR_0(double n, int width);
std::string STR_0(std::string_view s, int width);
// Shows the network alarm, closes everything and ends the program.
[[noreturn]] void ALARMA();

// ---- Log texts (exact bytes) -----------------------------------------------------
// "Llamada desde: NAME           (    12)  \r\n" for each entry, innermost
// first, skipping the innermost `skip` entries and, when `skipNoLine`, the
// entries whose line is 0.
std::string callChainBlock(const tables::CallChain& chain, int skip, bool skipNoLine);
// The record written to log_rbl2.txt at the fifth lock attempt.
std::string contentionRecord(std::string_view dateText, std::string_view time, int term,
                             const tables::CallChain& chain);
// One line of log_appe.txt (without the framing of PUTLOGTXT).
std::string appendRetryLine(std::string_view dateText, std::string_view time, int term,
                            std::string_view alias, int attempt);

// ---- Ending the program -------------------------------------------------------------
// Ends the program: closes every table (releasing every lock), restores the
// terminal and exits with `code`. Used by ALARMA, APENDIZAR, ALTC and the
// configuration store's failure box.
[[noreturn]] void endProgram(int code = 0);

}  // namespace dazad
