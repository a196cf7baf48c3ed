// The header of a table file: version byte, last-update date, record count,
// header and record lengths and the field descriptors. Parsing checks every
// length against the file so that a damaged header gives a clear error
// instead of reads outside the record; building makes the header of a new
// table. The raw header bytes are kept so that a writer changes only the
// bytes it means to (date and record count) and leaves the rest untouched.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/record.h"
#include "tables/value.h"

namespace tables {

enum class MemoKind : uint8_t { None, Dbt, Fpt };

struct DbfHeader {
  uint8_t version = 0x03;
  uint32_t recordCount = 0;  // as stored in the header
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t flags = 0;     // byte 28: 0x01 structural index, 0x02 memo
  uint8_t codePage = 0;  // byte 29
  std::vector<FieldDef> fields;
  std::string raw;                  // the header bytes as read (headerLength bytes)
  bool hasMemo = false;             // some field is a memo
  bool binaryMemoPointers = false;  // 4-byte little-endian pointers (0x30 tables)

  // Which memo file goes with the table: .dbt for dBASE versions, .fpt for
  // FoxPro ones; None when no field needs one.
  MemoKind memoKind() const;
  // Year byte of the last-update date in this file's convention: year-1900
  // for dBASE III / FoxPro 2 files, year modulo 100 where the file already
  // stores it that way (Visual FoxPro writers).
  uint8_t yearByte(int year) const;

  int fieldIndex(std::string_view name) const;  // any case; -1 when absent
};

// Parses the first `bytes` of a file of `fileSize` bytes. `bytes` must hold
// at least the whole header when the header length is sound (callers read
// the 32-byte prefix first, then headerLength bytes). Throws RuntimeError
// naming `path` when the header cannot describe a readable table.
DbfHeader parseDbfHeader(std::string_view bytes, uint64_t fileSize, const std::string& path);
// Header length stored in a 32-byte prefix (0 when the prefix is too short).
uint16_t dbfHeaderLength(std::string_view prefix);

// Checks a field list for a new table (names, types, widths) and fills the
// offsets. Throws RuntimeError naming `path`.
void layoutFields(std::vector<FieldDef>& fields, uint8_t version, const std::string& path);
// The header bytes (with terminator and, for 0x30, the 263-byte backlink) of
// a new, empty table dated `today`. REQUIRES: fields laid out (offsets set,
// as layoutFields does).
std::string buildDbfHeader(const std::vector<FieldDef>& fields, uint8_t version, Date today);
// The same for a table written whole by a bulk writer: its record count,
// flags byte (28) and code-page mark (29) as given.
struct HeaderMarks {
  uint32_t recordCount = 0;
  uint8_t flags = 0;     // 0x01 structural index, 0x02 memo (later 32-bit tables)
  uint8_t codePage = 0;  // 0x02: code page 850
};
std::string buildDbfHeader(const std::vector<FieldDef>& fields, uint8_t version, Date today,
                           const HeaderMarks& marks);
// The marks buildDbfHeader gives a new, empty table of `version`.
HeaderMarks defaultHeaderMarks(const std::vector<FieldDef>& fields, uint8_t version);

// Bytes of a blank record: live flag, blank text, numbers, dates, logicals,
// empty memo pointers, zero binary numbers.
std::string blankRecord(const DbfHeader& h);

}  // namespace tables
