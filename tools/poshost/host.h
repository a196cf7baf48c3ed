// poshost: a stand-in for the point-of-sale program, so that the library's
// point-of-sale routines can be run, shown and tested from outside. It
// creates the values and hooks the routines expect from their host (stand-ins
// that record their calls, a few small real ones), opens tables, sets
// variables, then calls one routine, evaluates expressions or opens a
// one-field form with the routines' key bindings, and prints what was asked.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace poshost {

struct Options {
  std::vector<std::pair<std::string, std::string>> uses;     // table, alias ("" default)
  std::vector<std::string> sets;                             // "VAR=VALUE", "VAR[i]=VALUE"
  std::vector<std::pair<std::string, std::string>> answers;  // host entry, value it gives
  std::string journal;                                       // where stand-ins record calls
  std::string clipboardFile;  // where the clipboard is written at the end
  std::string screen;         // routine name the call runs under ("TICKET": the sale screen)
  enum class Mode { None, Routine, Form } mode = Mode::None;
  std::string routine;
  std::vector<std::string> args;
  std::string formField;
  std::vector<std::string> evals;
  std::vector<std::string> shows;
};

// Reads the command line (CP850 texts). Returns "" or what is wrong.
std::string parseOptions(const std::vector<std::string>& args, Options& o);
std::string usage();

// The body run inside the program frame. Lines for standard output (CP850)
// go to `out`, a refusal before the routine to `err`; returns the status.
int run(const Options& o, std::string& out, std::string& err);

}  // namespace poshost
