// An open table file: positioned reads and writes of records, the record
// count, the header's date and count, the memo file, and the locks other
// programs see. Knows nothing of current records, filters or indexes (the
// work area's business).
//
// Shared mode: the record count is read again from the header whenever the
// caller asks (before an append, when a walk reaches the known end); the
// block cache serves sequential walks only and is dropped on every random
// move; a record read after taking its lock always comes from the file (a
// read from the file also refreshes the record's copy in the block).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/dbf_header.h"
#include "tables/memo_file.h"

namespace tables {

class DbfTable {
 public:
  // Opens `path` (already resolved). On a refusal because another program
  // holds the file in a conflicting mode, returns nullptr and sets *refused.
  // Every other failure throws RuntimeError. `readOnly` opens the files for
  // reading only (shared, REQUIRES shared): every write, header write or
  // lock is then a run-time error saying so.
  static std::unique_ptr<DbfTable> open(const std::string& path, bool shared, bool* refused,
                                        bool readOnly = false);
  // Writes a new empty table (and its memo file when a field needs one).
  // `version` 0 picks 0x03, or 0x83 with a .dbt memo file.
  static void create(const std::string& path, std::vector<FieldDef> fields, uint8_t version = 0);
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  const std::string& path() const { return path_; }
  const DbfHeader& header() const { return h_; }
  bool shared() const { return shared_; }
  bool readOnly() const { return readOnly_; }
  int fd() const { return fd_; }
  MemoFile* memo() { return memo_.get(); }
  // What views of this table's records read fields against.
  const RecordFormat& format() const { return format_; }
  // The memo file, or a run-time error naming it when it is missing.
  MemoFile* requireMemo();

  uint32_t count() const { return count_; }
  // Reads the record count from the header again (shared mode); the count
  // never exceeds the records the file holds.
  uint32_t refreshCount();

  // Reads record n (1..count) into buf. `sequential` lets a walk take the
  // record from (or fill) the block cache; otherwise the file is read.
  // REQUIRES: buf holds header().recordLength bytes.
  void read(uint32_t n, char* buf, bool sequential);
  // REQUIRES: buf holds a whole record; in shared mode the caller holds
  // record n's lock or the file lock (checked by the work area).
  void write(uint32_t n, const char* buf);
  // Adds a record after the last one, with the end marker, and updates the
  // header. Returns the new record number.
  // REQUIRES: in shared mode the caller holds the header lock (or the file
  // lock) and has called refreshCount under it: else another program's
  // append could be overwritten.
  uint32_t append(const char* buf);
  // Adds `k` whole records (k * recordLength bytes at `recs`) after the last
  // one, the end marker in the same write, and only then writes the header's
  // count and date: a reader that finds the new count finds the records
  // whole. Returns the first new record number. When a write fails nothing
  // new is counted (the count stays, the end marker is put back where it
  // was, best effort) and the error goes on.
  // REQUIRES: k >= 1; as append.
  uint32_t appendRecords(const char* recs, uint32_t k);
  void dropCache() { cacheCount_ = 0; }

  // Writes the last-update date (today) and the record count.
  // REQUIRES: in shared mode the header lock or the file lock is held (a
  // count written without it could undo another program's append).
  void writeHeaderCount();
  // Sets the code-page mark (header byte 29); only that byte is written.
  // REQUIRES: a table open for writing.
  void setCodePage(uint8_t mark);
  // Sets the structural-index flag (header byte 28, 0x01: the table has a
  // production bag of its own name) when it is not set; only that byte is
  // written. REQUIRES: a table open for writing.
  void setStructuralIndex();
  // Removes every record (exclusive use only).
  void zap();
  // Keeps the records for which keep(recno, record) is true, in order
  // (exclusive use only). Returns the new count.
  template <class Keep>
  uint32_t pack(Keep keep);
  void sync();

  // ---- locks (no-ops that succeed on an exclusive table) ----
  bool lockRecord(uint32_t n);
  void unlockRecord(uint32_t n);
  bool lockFile();
  void unlockFile();
  // The append/header lock: waits briefly (others hold it only for an
  // append); false when not granted.
  bool lockHeader();
  void unlockHeader();

 private:
  DbfTable() = default;
  void truncateRecords(uint32_t n);
  void requireWritable(const char* op) const;

  std::string path_;
  int fd_ = -1;
  bool shared_ = false;
  bool readOnly_ = false;
  DbfHeader h_;
  uint32_t count_ = 0;
  std::unique_ptr<MemoFile> memo_;
  std::string missingMemo_;
  RecordFormat format_;
  std::vector<char> cache_;
  uint32_t cacheFirst_ = 0, cacheCount_ = 0;
  uint32_t blockRecords_ = 1;
  // Shared mode: this description holds the header lock / the file lock
  // (what append and writeHeaderCount require).
  bool headerLocked_ = false;
  bool fileLocked_ = false;
};

template <class Keep>
uint32_t DbfTable::pack(Keep keep) {
  std::vector<char> rec(h_.recordLength);
  uint32_t out = 0;
  refreshCount();
  for (uint32_t n = 1; n <= count_; ++n) {
    read(n, rec.data(), true);
    if (!keep(n, rec.data())) continue;
    ++out;
    if (out != n) write(out, rec.data());
  }
  truncateRecords(out);
  return out;
}

}  // namespace tables
