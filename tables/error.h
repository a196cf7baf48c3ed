// The run-time error: a failure of the table layer (or of a program routine)
// that the program cannot continue from. It is carried up to main, which
// prints the report and exits non-zero (see run_program in tables/runtime.h).
#pragma once
#include <stdexcept>
#include <string>

namespace tables {

class RuntimeError : public std::runtime_error {
 public:
  // op: what was being done ("open", "lock", "replace", "seek", ...)
  // target: the file or alias it was done on (may be empty)
  // detail: why it failed
  // where: the call chain at the moment of failure; filled from the current
  //        program context when left empty.
  RuntimeError(std::string op, std::string target, std::string detail, std::string where = {});

  const std::string& op() const { return op_; }
  const std::string& target() const { return target_; }
  const std::string& detail() const { return detail_; }
  const std::string& where() const { return where_; }

  // The multi-line report shown to the operator (CP850 text).
  std::string report() const;

 private:
  std::string op_, target_, detail_, where_;
};

// Throws RuntimeError.
[[noreturn]] void fail(std::string op, std::string target, std::string detail);

}  // namespace tables
