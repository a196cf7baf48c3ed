// Starting an outside program and waiting for it, without any command
// interpreter: the program and its arguments travel to it as an argument
// vector, so nothing in an argument (quotes, ';', '$(...)', blanks) can run
// anything else or change which program runs. Every outside program the
// utilities and the point-of-sale routines start goes through here.
//
//   auto r = dazad::spawnAndWait({"drenmax32", "3", "log_ped"}, {.workDir = dir});
//   if (!r.ok()) ... r.describe() ...
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dazad {

struct SpawnOptions {
  // The program's current directory; empty: the caller's.
  std::string workDir;
  // When not empty, the program's standard output and error go to this file
  // (created, or emptied when it exists; a relative name is taken from the
  // caller's current directory, not from workDir). Otherwise they are the
  // caller's.
  std::string outputFile;
  // Standard input from /dev/null (the console keeps the keyboard), or the
  // caller's when false.
  bool nullInput = true;
  // When not empty, the program's standard error goes to this file
  // instead (created or emptied, named as outputFile is): an answer read
  // from outputFile then holds nothing but what the program wrote to its
  // standard output. "/dev/null" drops it.
  std::string errorFile;
  // False: the program is started and left to run on its own (a calculator,
  // a document viewer); the result says only whether it started (status 0).
  // Such programs are reaped by later calls once they have ended.
  bool wait = true;
};

struct SpawnResult {
  bool started = false;  // the program was found and started
  int status = -1;       // its exit status, when it ended by itself
  int signal = 0;        // the signal that ended it; 0 when none
  std::string program;   // the file that was run (or the name that was not found)
  std::string error;     // why it could not be started, when it was not
  // Started and ended by itself with status 0.
  bool ok() const { return started && signal == 0 && status == 0; }
  // One line for the operator or a log: "exit status 2", "ended by signal 9",
  // "not found: planivex", ...
  std::string describe() const;
};

// The file that runs for `program`: a name with a '/' as it is; otherwise
// the first executable of that name in the absolute folders of PATH (empty
// and relative entries are skipped: the current directory is a shared data
// directory), then in the folder of the running program (the tools shipped
// beside it). Empty when there is none.
std::string findProgram(std::string_view program);

// Starts argv[0] (looked up with findProgram) with argv as its arguments and
// waits until it ends. The caller's signal mask and handlers are not passed
// on (the program starts with default dispositions). REQUIRES: argv not
// empty.
SpawnResult spawnAndWait(const std::vector<std::string>& argv, const SpawnOptions& opt = {});

}  // namespace dazad
