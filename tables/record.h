// The record format in one place: field descriptors, the encoding of each
// field type in the record bytes, memo pointers, and a view that reads the
// fields of one record image.
//
// Everything that reads or writes record bytes goes through here: the work
// area (get/put), the index layer (keys are computed from record views), the
// table header builder and the tools that write tables. The encoding rules:
//   C  text, blank-padded, cut at the width (CP850 bytes, widths are bytes)
//   N F  right-justified STR() text with the field's decimals
//   D  YYYYMMDD, blank when empty          L  T or F (T t Y y read as true)
//   M  block number: 10 digits right-justified, blank for none, or 4
//      little-endian bytes in the later 32-bit tables
//   I  4-byte little-endian integer        Y  8-byte integer of 1/10000
//   B  8-byte IEEE double                  T  day number and milliseconds,
//                                             both 4-byte little-endian
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tables/value.h"
#include "tables/xbase_text.h"

namespace tables {

class MemoFile;

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';   // C N F D L M (and I T Y B read-only)
  int length = 0;    // bytes in the record
  int decimals = 0;
  int offset = 0;  // from the start of the record, the deletion flag being byte 0
};

// What the fields of a table's records are read against: its field list,
// its memo file (nullptr when the table has none or it is missing) and the
// names used in error reports. Owned by the open table; views point at it.
struct RecordFormat {
  const std::vector<FieldDef>* fields = nullptr;
  MemoFile* memo = nullptr;
  std::string path;      // the table file
  std::string memoPath;  // the memo file it needs ("" when none)
};

// Memo texts of a change not yet written: field index and text. A view
// given them reads these texts instead of the stored ones.
using PendingMemos = std::vector<std::pair<int, std::string>>;

// ---- field encoding ----------------------------------------------------------

// Each function works on the field's own bytes: `p` points at the f.length
// bytes of field `f` inside a record image (record + f.offset).

// Reads field `f`. Memo fields are not read here (RecordView::get does,
// through the memo file). REQUIRES: f.type != 'M'.
void decodeField(const FieldDef& f, const char* p, Value& out);

// Writes `v` into field `f`, or leaves its bytes untouched and throws a
// RuntimeError naming the field and `path` (type mismatch, a number too
// wide, a number that would lose a significant decimal to fit, an integer
// out of range). NIL writes the blank field. A memo field takes no bytes
// here: returns false when `v` is a text for the memo file (its pointer is
// written with putMemoBlock once the text has its blocks); true otherwise.
bool encodeField(const FieldDef& f, const Value& v, char* p, const std::string& path);

// The blank bytes of a field (what a new record holds).
void blankField(const FieldDef& f, char* p);

// Block number in a memo pointer (0: no memo). A pointer that is not one
// is damage: a RuntimeError naming the field and `path`.
// REQUIRES: f.type == 'M'.
uint32_t memoBlock(const FieldDef& f, const char* p, const std::string& path);
// REQUIRES: f.type == 'M'.
void putMemoBlock(const FieldDef& f, uint32_t block, char* p);

// ---- a view of one record ------------------------------------------------------

// Reads the fields of one record image without copying it. A view is two
// pointers and a record number: cheap to make for every read. The record
// bytes, the format and the pending memos must outlive the view.
class RecordView {
 public:
  RecordView() = default;
  RecordView(const RecordFormat& format, const char* bytes, uint32_t recno,
             const PendingMemos* pending = nullptr)
      : format_(&format), bytes_(bytes), recno_(recno), pending_(pending) {}

  bool valid() const { return bytes_ != nullptr; }
  const RecordFormat& format() const { return *format_; }
  const char* bytes() const { return bytes_; }
  uint32_t recno() const { return recno_; }
  bool deleted() const { return bytes_[0] == '*'; }

  int fieldCount() const { return int(format_->fields->size()); }
  // REQUIRES: 0 <= i < fieldCount().
  const FieldDef& field(int i) const { return (*format_->fields)[size_t(i)]; }
  int fieldIndex(std::string_view name) const;  // any case; -1 when absent
  // REQUIRES: 0 <= i < fieldCount() (for all three).
  std::string_view raw(int i) const {
    const FieldDef& f = field(i);
    return std::string_view(bytes_ + f.offset, size_t(f.length));
  }
  void get(int i, Value& out) const;  // reuses out's storage
  // Exact value of an N/F field; a field of another type is a run-time error.
  Decimal decimal(int i) const;

 private:
  const RecordFormat* format_ = nullptr;
  const char* bytes_ = nullptr;
  uint32_t recno_ = 0;
  const PendingMemos* pending_ = nullptr;
};

}  // namespace tables
