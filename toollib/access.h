// Operator access rights: the task table `acceso` (no index, searched record
// by record) and the operator table `acceso2` (bags `acceso21`, whose first
// tag orders by the operator number as str(num,4), and `acceso22`), the
// password entry, the operator login prompt, the record check value that
// guards both tables and the password scrambling used in them.
//
// Installation settings (never shown, never logged), read from the
// environment once, with defaults that reproduce the chain's records:
//   DAZAD_CLAVE_TAREAS    master code accepted for every task (10 characters)
//   DAZAD_CLAVE_VENDEDOR  master code accepted for every operator (5 characters)
//   DAZAD_CRIPTA          scrambling constant of CRIPTA, 1..255 (default 255)
//   DAZAD_FACTOR_CRC      factor of GET_CRC_31 as "num/den" (default 31/17)
// An empty master code accepts nothing.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tables/context.h"
#include "tables/work_area.h"

namespace dazad {

struct AccessSettings {
  std::string taskMaster;
  std::string operatorMaster;
  unsigned scramble = 255;
  long long factorNum = 31;
  long long factorDen = 17;
};
const AccessSettings& accessSettings();
// Reads the environment again (for tests and long-running hosts).
void reloadAccessSettings();

// True when the current operator (VDDR) may perform `task`. With `silent` it
// never asks and returns false where it would ask for the password.
bool PUEDE(int task, bool silent = false);
// PUEDE, and when the right is missing, an authorisation by another
// operator (logged to log_eden.txt).
bool PUEDEN(int task);
// Checks an operator ("VENDEDOR" or "CAJERO"): exists, enabled in this
// branch, record check value right, password; loads his profile on success.
bool OK_VENDE(std::string_view kind, int number, bool keep = false);
// The operator login prompt ("V" seller, else cashier). False on Esc.
bool TRAE_VDDR(std::string_view kind = "V");
// Reads a hidden text at row/col (at most maxLen characters, letters upper
// case, "*" shown per character). `keyVar` receives Esc when the operator
// gave up; the start text (trimmed, empty when none) is then returned.
std::string TOMARSEC(int row, int col, int maxLen, int& keyVar, std::string_view start = {});
// Scrambles (and unscrambles) a text: blanks stay, every other byte c
// becomes (constant - c).
std::string CRIPTA(std::string_view text);
// The check value of the current record of the current table.
long long GET_CRC_31();
// Redraws the title line for the current operator.
void SYS_R();

// The sum GET_CRC_31 multiplies: character codes of the trimmed texts of the
// numeric and character fields (fields named *CRC_31* skipped).
long long crcSum();
// The check value of a raw record (deletion flag first, fields at their
// offsets), for programs that write the tables without a work area.
long long crcOfRecord(const std::vector<tables::FieldDef>& fields, std::string_view record);
// Whether SUC_HABI lets an operator work in `branch` (two digits): blank
// SUC_HABI and branch "00" accept; otherwise one of its 2-digit entries
// (positions 1-2, 3-4, ...) must be the branch.
bool branchEnabled(std::string_view sucHabi, std::string_view branch);
// The line of log_eden.txt (without PUTLOGTXT's framing).
std::string edenLine(std::string_view dateText, std::string_view time, int term, int task, int vddr,
                     int authoriser);

// Registers the library routines that expressions may call (OK_VENDE,
// STR_0, PUEDE) in the context.
void registerRoutines(tables::Context& c);

}  // namespace dazad
