/*
 * Writes a new table in one pass. The constructor lays out field offsets and writes a zeroed
 * header, plus a 512-byte memo header when there is a memo field. Each add() queues the built row
 * in a buffer that is written out in 1 MiB chunks, while memo text goes straight to the .fpt as it
 * is set. finish() writes the end mark, then seeks back to put in the real header and the memo
 * file's next free block; until then both headers hold zeros.
 */
#include "tools/sampledb/dbf_builder.h"

#include <unistd.h>

#include <cstring>
#include <ctime>

#include "tables/coding.h"
#include "tables/dbf_header.h"
#include "tables/error.h"
#include "tables/xbase_text.h"

namespace sampledb {

namespace {
// The 512-byte memo header spans 8 of these blocks, which is why nextBlock_ starts at 8.
constexpr uint32_t kBlock = 64;
// Buffered row bytes are written once they reach 1 MiB.
constexpr size_t kFlushAt = 1 << 20;

void writeAll(std::FILE* f, const void* data, size_t n, const std::string& path) {
  // A zero-length write is skipped, and a short write stops with the errno text.
  if (n && std::fwrite(data, 1, n, f) != n) tables::fail("write", path, std::strerror(errno));
}
}  // namespace

DbfBuilder::DbfBuilder(std::string path, std::vector<Field> fields)
    : path_(std::move(path)), fields_(std::move(fields)) {
  // D, L and M get fixed widths whatever length was given. Offsets start at 1 because byte 0 is
  // the deletion mark, so a C10 field followed by a D field gives offsets 1 and 11 and a record
  // length of 19.
  for (auto& f : fields_) {
    if (f.type == 'D') f.length = 8;
    if (f.type == 'L') f.length = 1;
    if (f.type == 'M') {
      f.length = 10;
      hasMemo_ = true;
    }
    f.offset = recordLength_;
    recordLength_ += f.length;
  }
  // A 32-byte file header, 32 bytes per field descriptor and one terminator byte.
  headerLength_ = 32 + 32 * int(fields_.size()) + 1;
  blankRow_.assign(size_t(recordLength_), ' ');
  for (const auto& f : fields_) tables::blankField(f, blankRow_.data() + f.offset);
  row_ = blankRow_;
  dbf_ = std::fopen(path_.c_str(), "wb");
  if (!dbf_) tables::fail("create", path_, std::strerror(errno));
  // This placeholder makes the records start at headerLength_; finish() overwrites it.
  std::string blankHeader(headerLength_, '\0');
  writeAll(dbf_, blankHeader.data(), blankHeader.size(), path_);
  if (hasMemo_) {
    // Drops the last four characters of the table path, so producto.dbf gives producto.fpt.
    memoPath_ = path_.substr(0, path_.size() - 4) + ".fpt";
    fpt_ = std::fopen(memoPath_.c_str(), "wb");
    if (!fpt_) tables::fail("create", memoPath_, std::strerror(errno));
    std::string blank(512, '\0');
    writeAll(fpt_, blank.data(), blank.size(), memoPath_);
  }
}

DbfBuilder::~DbfBuilder() {
  if (dbf_) std::fclose(dbf_);
  if (fpt_) std::fclose(fpt_);
}

int DbfBuilder::fieldIndex(std::string_view name) const {
  std::string up = tables::upperAscii(name);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == up) return int(i);
  return -1;
}

int DbfBuilder::need(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0) tables::fail("replace", path_, "no field " + std::string(name));
  return i;
}

void DbfBuilder::setText(int i, std::string_view s) {
  const Field& f = fields_[i];
  char* p = row_.data() + f.offset;
  // Longer text is cut to the field length, and shorter text is padded with spaces.
  size_t n = std::min<size_t>(s.size(), f.length);
  std::memcpy(p, s.data(), n);
  std::memset(p + n, ' ', f.length - n);
}

// Numbers, dates and logicals are stored as the table layer encodes them
// (a number that does not fit its field is an error, as in a program).
void DbfBuilder::setNumber(int i, double v) {
  const Field& f = fields_[i];
  tables::encodeField(f, tables::Value::number(v), row_.data() + f.offset, path_);
}

void DbfBuilder::setDate(int i, tables::Date d) {
  const Field& f = fields_[i];
  tables::encodeField(f, tables::Value::date(d), row_.data() + f.offset, path_);
}

void DbfBuilder::setLogical(int i, bool b) {
  const Field& f = fields_[i];
  tables::encodeField(f, tables::Value::logical(b), row_.data() + f.offset, path_);
}

void DbfBuilder::setMemo(int i, std::string_view s) {
  const Field& f = fields_[i];
  if (s.empty()) {
    // Empty text puts block 0 in the field and writes nothing to the .fpt.
    tables::putMemoBlock(f, 0, row_.data() + f.offset);
    return;
  }
  // Each memo is an 8-byte big-endian head (type 1, then length), the text, and padding to whole
  // blocks. For 100 bytes of text: used 108, blocks 2, pad 20.
  unsigned char head[8];
  tables::coding::putBe32(head, 1);
  tables::coding::putBe32(head + 4, uint32_t(s.size()));
  writeAll(fpt_, head, 8, memoPath_);
  writeAll(fpt_, s.data(), s.size(), memoPath_);
  uint32_t used = uint32_t(8 + s.size());
  uint32_t blocks = (used + kBlock - 1) / kBlock;
  std::string pad(blocks * kBlock - used, '\0');
  writeAll(fpt_, pad.data(), pad.size(), memoPath_);
  tables::putMemoBlock(f, nextBlock_, row_.data() + f.offset);
  nextBlock_ += blocks;
}

// The first record byte is '*' for a deleted row and a space for a live one.
void DbfBuilder::setDeleted(bool d) { row_[0] = d ? '*' : ' '; }

void DbfBuilder::add() {
  buffer_ += row_;
  // The next row starts blank again.
  row_ = blankRow_;
  ++count_;
  if (buffer_.size() >= kFlushAt) flushBuffer();
}

void DbfBuilder::flushBuffer() {
  writeAll(dbf_, buffer_.data(), buffer_.size(), path_);
  buffer_.clear();
}

void DbfBuilder::finish(bool sync) {
  // A second call does nothing. The destructor only closes the files, so an unfinished builder
  // leaves the zeroed headers.
  if (finished_) return;
  finished_ = true;
  flushBuffer();
  const char eof = 0x1A;
  writeAll(dbf_, &eof, 1, path_);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tables::HeaderMarks marks;
  marks.recordCount = count_;
  // Flag 0x01 marks a structural index bag. The version byte is 0xF5 with a memo file and 0x03
  // without.
  marks.flags = structural_ ? 0x01 : 0x00;
  marks.codePage = 0x02;  // code page 850
  const std::string h =
      tables::buildDbfHeader(fields_, hasMemo_ ? 0xF5 : 0x03,
                             tables::makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), marks);
  if (std::fseek(dbf_, 0, SEEK_SET) != 0) tables::fail("write", path_, std::strerror(errno));
  writeAll(dbf_, h.data(), h.size(), path_);
  if (std::fflush(dbf_) != 0) tables::fail("write", path_, std::strerror(errno));
  if (sync) ::fsync(fileno(dbf_));
  std::fclose(dbf_);
  dbf_ = nullptr;
  if (fpt_) {
    unsigned char mh[8] = {0};
    // The next free block goes in the first four bytes big-endian, and the block size (64) goes in
    // bytes 6–7.
    tables::coding::putBe32(mh, nextBlock_);
    mh[6] = 0;
    mh[7] = kBlock;
    if (std::fseek(fpt_, 0, SEEK_SET) != 0) tables::fail("write", memoPath_, std::strerror(errno));
    writeAll(fpt_, mh, 8, memoPath_);
    if (std::fflush(fpt_) != 0) tables::fail("write", memoPath_, std::strerror(errno));
    if (sync) ::fsync(fileno(fpt_));
    std::fclose(fpt_);
    fpt_ = nullptr;
  }
}

}  // namespace sampledb
