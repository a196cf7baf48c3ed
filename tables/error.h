// The run-time error: a failure of the table layer (or of a program routine)
// that the program cannot continue from. It is carried up to main, which
// prints the report and exits non-zero (see run_program in tables/runtime.h).
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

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

// The cause of a failed system call in the report's language (CP850). The
// errno values a table program meets have a text of their own; any other
// shows its number.
std::string errnoText(int err);
// The report's name of an operation ("replace" -> "reemplazar"); an
// operation without one shows as it is.
std::string operationText(std::string_view op);
// One line saying what went wrong, in the report's language: for a
// RuntimeError its operation, file and cause; for anything else its text.
std::string causeOf(const std::exception& e);

}  // namespace tables
