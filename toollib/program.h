// The frame every program starts through: a program context, the console
// chosen by the environment (BRANCHDB_CONSOLE), the program's start-up
// profile row, then the program's body under the run-time error report.
// A new program is its body and nothing else:
//
//   int main(int argc, char** argv) {
//     return dazad::runUtility("gorvelin", argc, argv, gorvelin::run);
//   }
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dazad {

using ProgramBody = std::function<int(const std::vector<std::string>& args)>;

// Runs `body` as the program `program` (its row of the start-up profiles,
// applied before the body). Arguments arrive as terminal text and are
// handed over in CP850. Returns the exit status: the body's, or
// tables::kExitRuntimeError after a run-time error report. The terminal is
// given back on every way out.
int runUtility(std::string_view program, int argc, char** argv, const ProgramBody& body);

// The same with the arguments already in CP850 (tests, host programs).
int runUtility(std::string_view program, const std::vector<std::string>& args,
               const ProgramBody& body);

}  // namespace dazad
