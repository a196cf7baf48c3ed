// Feeds arbitrary bytes to the expression compiler, and evaluates what
// compiles against a small in-memory record: any outcome but a value or an
// ExpressionError (a crash, a hang, a sanitizer report) is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tables/context.h"
#include "tables/expression.h"

namespace {

class Record : public tables::FieldSource {
 public:
  int fieldIndex(std::string_view name) const override {
    std::string n = tables::upperAscii(name);
    if (n == "CODIGO") return 0;
    if (n == "COMPTE") return 1;
    if (n == "FECHA") return 2;
    if (n == "ACTIVO") return 3;
    return -1;
  }
  Field field(int i) const override {
    static const Field f[] = {{'N', 7, 0}, {'C', 2, 0}, {'D', 8, 0}, {'L', 1, 0}};
    return f[i];
  }
  void get(int i, tables::Value& out) const override {
    switch (i) {
      case 0:
        out.setNumber(1234);
        break;
      case 1:
        out.setText("TK");
        break;
      case 2:
        out.setDate(tables::makeDate(2024, 1, 15));
        break;
      default:
        out.setLogical(true);
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tables::Context c;
  static tables::Context::Activate on(c);
  static bool init = [] {
    c.memvars.makePublic("ES_OK", tables::Value::number(1));
    c.registerRoutine("STR_0", [](tables::Context&, tables::RoutineCall& call) {
      return tables::Value::text(std::string(call.args.size(), '0'));
    });
    return true;
  }();
  (void)init;
  static Record rec;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    tables::ExpressionPtr e = tables::compileExpression(text, c, rec);
    (void)e->type();
    (void)e->width();
    tables::Value v;
    e->eval(c, v);
  } catch (const tables::ExpressionError&) {
  }
  return 0;
}
