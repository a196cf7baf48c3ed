// planivex's work: a table of the data directory written as a spreadsheet
// (.xlsx): a heading row of field names, typed cells (numbers with their
// decimals, dates as dates, logicals, text decoded from CP850), columns as
// wide as their contents, the headings frozen and an autofilter over them;
// optional title, subtotal rows by a column and a total row.
//
// Whole or nothing: the spreadsheet is written under a temporary name beside
// its final one and put in place only when complete, so a table that cannot
// be read, or a failure half-way, leaves no half-written file and the last
// good spreadsheet where it was. The table is read once, in record order,
// and the rows stream to disk: memory does not grow with the table.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tables/context.h"
#include "tools/planivex/options.h"

namespace planivex {

struct Outcome {
  int status = 0;                  // tables::ExitStatus
  std::vector<std::string> notes;  // what the operator should know (CP850 lines)
  std::string written;             // path of the spreadsheet written; empty when none
  uint64_t rows = 0;               // table rows written
};

// Called now and then on a long conversion with the rows done and the total.
using Progress = std::function<void(uint64_t done, uint64_t total)>;

// Writes the spreadsheet for `o` in c.dataDir. When the file of that name is
// held open by another program (a spreadsheet program's lock file beside
// it, or a lock on it) it is not overwritten: the spreadsheet goes to the
// first free name "<name>_2.xlsx", "<name>_3.xlsx"... and a note says so.
// A table held exclusively by another program gives kExitInUse; a missing
// or unreadable table, or a column, pivot or sum column it does not have,
// kExitRefused; a failure half-way kExitRuntimeError. Nothing is written in
// any of these cases.
Outcome convert(tables::Context& c, const Options& o, const Progress& progress = {});

// True when another program holds the file `name` of the data directory
// open: LibreOffice's ".~lock.<name>#" or Excel's "~$" owner file beside
// it, or a byte-range lock on it (a spreadsheet program on this machine, or
// one on a terminal through the file server).
bool heldOpen(const tables::Context& c, const std::string& name);

// Opens `path` with the program of the setting PLANIVEX_VISOR (a program
// and its first arguments separated by blanks; default "xdg-open"), started
// with an argument vector, and waits for it. Returns what the operator
// should know when it could not be opened (always with where the file is);
// empty when it was.
std::vector<std::string> openForViewing(const std::string& path);

}  // namespace planivex
