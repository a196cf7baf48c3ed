// The program's dynamic variables as the fields of an entry form: a form
// field named X edits the variable X of the current context.
#pragma once
#include <string_view>

#include "console/form.h"
#include "tables/context.h"
#include "tables/value.h"

namespace dazad {

class ProgramVars : public console::FieldVars {
 public:
  tables::Value get(std::string_view name) const override {
    const tables::Value* v = tables::ctx().memvars.find(name);
    return v ? *v : tables::Value();
  }
  void set(std::string_view name, const tables::Value& v) override {
    tables::ctx().memvars.assign(name, v);
  }
};

}  // namespace dazad
