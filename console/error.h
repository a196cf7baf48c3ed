// A failure of the console layer that the program cannot continue from (a
// report file that cannot be written, a key script with no more keys while
// the program waits for one). The console reports it through the failure
// handler that the program installs (the layer above turns it into the
// program's run-time error); without one it throws ConsoleError.
#pragma once
#include <stdexcept>
#include <string>

namespace console {

class ConsoleError : public std::runtime_error {
 public:
  ConsoleError(std::string op, std::string target, std::string detail)
      : std::runtime_error(op + (target.empty() ? "" : " " + target) + ": " + detail),
        op_(std::move(op)),
        target_(std::move(target)),
        detail_(std::move(detail)) {}
  const std::string& op() const { return op_; }
  const std::string& target() const { return target_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string op_, target_, detail_;
};

}  // namespace console
