// A record held in memory for evaluator tests, and a compact way to show a
// value ("C:TK", "N:1234", "D:20240115", "L:T").
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tables/expression.h"
#include "tables/xbase_text.h"

namespace exprtest {

class MemRecord : public tables::FieldSource {
 public:
  int add(std::string name, char type, int len, int dec, tables::Value v);
  tables::Value& at(int i) { return values_[size_t(i)]; }
  void set(std::string_view name, tables::Value v) {
    values_[size_t(fieldIndex(name))] = std::move(v);
  }

  int fieldIndex(std::string_view name) const override;
  Field field(int i) const override { return fields_[size_t(i)].second; }
  void get(int i, tables::Value& out) const override { out = values_[size_t(i)]; }
  bool deleted() const override { return deleted_; }
  uint32_t recno() const override { return recno_; }

  bool deleted_ = false;
  uint32_t recno_ = 1;

 private:
  std::vector<std::pair<std::string, Field>> fields_;
  std::vector<tables::Value> values_;
};

std::string show(const tables::Value& v);
void fillSample(MemRecord& r);

}  // namespace exprtest
