// planivex's command line:
//
//   planivex TABLA [VER CC1 CC2 CC3 CC4 CC5 APENDEA HAGO_SUBTOTAL COL_PIVOT COL_SUMA]
//
// TABLA is a table of the current directory (".dbf" optional). VER is S
// (also written "S") to open the spreadsheet when it is written, anything
// else N. The nine others take "." (or nothing) for "not given":
//
//   CC1            columns, field names separated by commas, in that order
//                  (default: every field in table order)
//   CC2            a title written on the first row, above the headings
//   CC3            the spreadsheet's file name in the current directory
//                  (".xlsx" added; default: the table's name + ".xlsx")
//   CC4            the sheet's name (default: the table's name in upper case)
//   CC5            N leaves out the rows marked deleted (default: they are
//                  taken, as every program of the chain reads them)
//   APENDEA        S appends a total row under the data
//   HAGO_SUBTOTAL  S inserts a subtotal row whenever COL_PIVOT changes
//   COL_PIVOT      the column that groups the rows for the subtotals
//   COL_SUMA       the columns summed in subtotal and total rows, separated
//                  by commas (default: every numeric column with decimals)
//
// Texts arrive as the terminal's UTF-8 and are kept in CP850.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace planivex {

struct Options {
  std::string table;                 // without ".dbf"
  bool view = false;                 // VER
  std::vector<std::string> columns;  // CC1; empty: every field
  std::string title;                 // CC2; empty: none
  std::string output;                // CC3 with ".xlsx"; empty: table + ".xlsx"
  std::string sheet;                 // CC4; empty: the table's name upper-cased
  bool skipDeleted = false;          // CC5 = N
  bool total = false;                // APENDEA = S
  bool subtotals = false;            // HAGO_SUBTOTAL = S
  std::string pivot;                 // COL_PIVOT
  std::vector<std::string> sums;     // COL_SUMA; empty: numeric columns with decimals

  // The spreadsheet's file name (CC3 or the table's name, with ".xlsx").
  std::string outputName() const;
};

// Reads the arguments (argv[1...], CP850). Returns why they are refused, or
// nothing when they are accepted.
std::optional<std::string> parseArguments(const std::vector<std::string>& args, Options* out);

// The usage text (CP850).
std::string usage();

}  // namespace planivex
