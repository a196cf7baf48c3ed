// Bulk writer of a new dBASE III table (and its FoxPro memo file) for the
// sample database generator: the rows are formatted once into record bytes
// and written sequentially in large blocks, which is what a generator of
// millions of rows needs. It only creates files; reading, sharing and index
// upkeep belong to the table layer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tables/record.h"
#include "tables/value.h"

namespace sampledb {

// Fields as the table layer describes them (C N D L M here); the builder
// lays out the offsets.
using Field = tables::FieldDef;

class DbfBuilder {
 public:
  // Creates `path` (and the .fpt beside it when a memo field is present),
  // replacing any file there. REQUIRES: valid field list.
  DbfBuilder(std::string path, std::vector<Field> fields);
  ~DbfBuilder();
  DbfBuilder(const DbfBuilder&) = delete;
  DbfBuilder& operator=(const DbfBuilder&) = delete;

  int fieldIndex(std::string_view name) const;  // -1 when absent
  const std::vector<Field>& fields() const { return fields_; }

  // The row being built starts blank; set its fields, then add() it.
  void setText(int i, std::string_view cp850);  // cut or blank-padded
  void setNumber(int i, double v);              // STR() rules, asterisks when too wide
  void setDate(int i, tables::Date d);
  void setLogical(int i, bool b);
  void setMemo(int i, std::string_view cp850);  // empty text leaves the memo empty
  void setDeleted(bool d);
  // The bytes of field i in the row being built.
  std::string_view fieldBytes(int i) const {
    return std::string_view(row_).substr(size_t(fields_[i].offset), size_t(fields_[i].length));
  }
  void set(std::string_view name, std::string_view text) { setText(need(name), text); }
  void set(std::string_view name, const char* text) { setText(need(name), text); }
  void set(std::string_view name, double v) { setNumber(need(name), v); }
  void set(std::string_view name, int v) { setNumber(need(name), v); }
  void set(std::string_view name, long v) { setNumber(need(name), double(v)); }
  void setD(std::string_view name, tables::Date d) { setDate(need(name), d); }
  void add();

  // Marks the table as owning a production index bag (header byte 28).
  void setStructuralIndex(bool b) { structural_ = b; }

  uint32_t count() const { return count_; }
  // Writes the header, the end-of-file mark and the memo header; the builder
  // is finished. Files are flushed to disk (fsync) when `sync` is set.
  void finish(bool sync = false);

 private:
  int need(std::string_view name) const;
  void flushBuffer();

  std::string path_, memoPath_;
  std::vector<Field> fields_;
  int recordLength_ = 1;
  int headerLength_ = 0;
  bool hasMemo_ = false;
  std::string row_;
  std::string blankRow_;
  std::string buffer_;
  std::FILE* dbf_ = nullptr;
  std::FILE* fpt_ = nullptr;
  uint32_t nextBlock_ = 8;  // 512-byte header / 64-byte blocks
  uint32_t count_ = 0;
  bool finished_ = false;
  bool structural_ = false;
};

}  // namespace sampledb
