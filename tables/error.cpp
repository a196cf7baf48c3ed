#include "tables/error.h"

#include "tables/context.h"

namespace tables {

static std::string message(const std::string& op, const std::string& target,
                           const std::string& detail) {
  std::string m = op;
  if (!target.empty()) m += " " + target;
  if (!detail.empty()) m += ": " + detail;
  return m;
}

RuntimeError::RuntimeError(std::string op, std::string target, std::string detail,
                           std::string where)
    : std::runtime_error(message(op, target, detail)),
      op_(std::move(op)),
      target_(std::move(target)),
      detail_(std::move(detail)),
      where_(std::move(where)) {
  if (where_.empty() && hasContext()) where_ = ctx().calls.describe();
}

std::string RuntimeError::report() const {
  std::string r = "Error de ejecuci\xA2n\n";  // "Error de ejecución" in CP850
  r += "  Operaci\xA2n: " + op_ + "\n";
  if (!target_.empty()) r += "  Archivo: " + target_ + "\n";
  if (!detail_.empty()) r += "  Causa: " + detail_ + "\n";
  if (!where_.empty()) r += "  Llamado desde: " + where_ + "\n";
  return r;
}

void fail(std::string op, std::string target, std::string detail) {
  throw RuntimeError(std::move(op), std::move(target), std::move(detail));
}

}  // namespace tables
