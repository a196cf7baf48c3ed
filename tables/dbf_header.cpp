#include "tables/dbf_header.h"

#include <cstring>

#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

uint16_t le16(const char* p) {
  return uint16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8));
}
uint32_t le32(const char* p) {
  return uint32_t(uint8_t(p[0])) | (uint32_t(uint8_t(p[1])) << 8) |
         (uint32_t(uint8_t(p[2])) << 16) | (uint32_t(uint8_t(p[3])) << 24);
}
void put16(char* p, uint16_t v) {
  p[0] = char(v & 0xFF);
  p[1] = char(v >> 8);
}
void put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xFF);
}

bool isVisualFox(uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

}  // namespace

MemoKind DbfHeader::memoKind() const {
  if (!hasMemo) return MemoKind::None;
  if (version == 0xF5 || isVisualFox(version) || version == 0xFB) return MemoKind::Fpt;
  return MemoKind::Dbt;
}

uint8_t DbfHeader::yearByte(int year) const {
  uint8_t stored = raw.size() > 1 ? uint8_t(raw[1]) : 0;
  bool modulo;
  if (stored >= 100) modulo = false;          // only year-1900 gives 100 and above
  else if (stored != 0 && stored < 80) modulo = true;  // 1915 is no real update date
  else modulo = isVisualFox(version);
  return uint8_t(modulo ? year % 100 : (year - 1900) & 0xFF);
}

int DbfHeader::fieldIndex(std::string_view name) const {
  std::string up = upperAscii(rtrim(name));
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == up) return int(i);
  return -1;
}

uint16_t dbfHeaderLength(std::string_view prefix) {
  return prefix.size() < 32 ? 0 : le16(prefix.data() + 8);
}

DbfHeader parseDbfHeader(std::string_view b, uint64_t fileSize, const std::string& path) {
  auto bad = [&](const std::string& why) -> void { fail("open", path, "damaged table header: " + why); };
  if (b.size() < 32 || fileSize < 32) bad("file shorter than a header");
  DbfHeader h;
  h.version = uint8_t(b[0]);
  h.recordCount = le32(b.data() + 4);
  h.headerLength = le16(b.data() + 8);
  h.recordLength = le16(b.data() + 10);
  h.flags = uint8_t(b[28]);
  h.codePage = uint8_t(b[29]);
  if (h.headerLength < 32 + 32 + 1) bad("header length " + std::to_string(h.headerLength) + " too small");
  if (h.headerLength > fileSize) bad("header length " + std::to_string(h.headerLength) + " beyond the end of the file");
  if (b.size() < h.headerLength) bad("header shorter than its length");
  if (h.recordLength < 2) bad("record length " + std::to_string(h.recordLength) + " too small");
  h.raw.assign(b.data(), h.headerLength);

  // Field descriptors run from byte 32 up to the 0x0D terminator. A file
  // whose terminator was damaged in transit is still read when the
  // descriptors fill the header and add up to the record length.
  size_t pos = 32;
  bool terminated = false;
  int offset = 1;
  while (pos < h.headerLength) {
    if (b[pos] == 0x0D) {
      terminated = true;
      break;
    }
    if (pos + 32 > size_t(h.headerLength) - 1) break;
    const char* d = b.data() + pos;
    FieldDef f;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name = upperAscii(rtrim(std::string_view(d, n)));
    f.type = char(toupper(uint8_t(d[11])));
    f.length = uint8_t(d[16]);
    f.decimals = uint8_t(d[17]);
    if (f.type == 'C') {  // long text fields keep the high byte in the decimals
      f.length += f.decimals * 256;
      f.decimals = 0;
    }
    if (f.name.empty()) bad("field " + std::to_string(h.fields.size() + 1) + " has no name");
    if (f.length == 0) bad("field " + f.name + " has length 0");
    f.offset = offset;
    offset += f.length;
    if (offset > h.recordLength) bad("fields longer than the record length " + std::to_string(h.recordLength));
    if (f.type == 'M') {
      h.hasMemo = true;
      if (f.length == 4) h.binaryMemoPointers = true;
      else if (f.length != 10) bad("memo field " + f.name + " has length " + std::to_string(f.length));
    }
    if (f.type == 'D' && f.length != 8) bad("date field " + f.name + " is not 8 bytes");
    if ((f.type == 'I' && f.length != 4) || (f.type == 'T' && f.length != 8) ||
        (f.type == 'Y' && f.length != 8) || (f.type == 'B' && f.length != 8))
      bad("field " + f.name + " has a length its type cannot have");
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (h.fields.empty()) bad("no fields");
  if (!terminated && offset != h.recordLength) bad("field list without terminator");
  return h;
}

void layoutFields(std::vector<FieldDef>& fields, uint8_t version, const std::string& path) {
  if (fields.empty()) fail("create", path, "no fields");
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDef& f = fields[i];
    f.name = upperAscii(f.name);
    f.type = char(toupper(uint8_t(f.type)));
    auto bad = [&](const std::string& why) { fail("create", path, "field " + f.name + ": " + why); };
    if (f.name.empty() || f.name.size() > 10) bad("name must have 1 to 10 characters");
    if (!(f.name[0] >= 'A' && f.name[0] <= 'Z')) bad("name must begin with a letter");
    for (char c : f.name)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) bad("bad character in name");
    for (size_t j = 0; j < i; ++j)
      if (fields[j].name == f.name) bad("name used twice");
    switch (f.type) {
      case 'C':
        if (f.length < 1 || f.length > 254) bad("text width must be 1 to 254");
        f.decimals = 0;
        break;
      case 'N':
      case 'F':
        if (f.length < 1 || f.length > 20) bad("number width must be 1 to 20");
        if (f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2)) bad("too many decimals");
        break;
      case 'D': f.length = 8; f.decimals = 0; break;
      case 'L': f.length = 1; f.decimals = 0; break;
      case 'M': f.length = isVisualFox(version) ? 4 : 10; f.decimals = 0; break;
      case 'I': f.length = 4; f.decimals = 0; break;
      case 'T': case 'Y': case 'B': f.length = 8; if (f.type != 'B') f.decimals = 0; break;
      default: bad(std::string("unknown type ") + f.type);
    }
    f.offset = offset;
    offset += f.length;
  }
  if (offset > 65535) fail("create", path, "record longer than 65535 bytes");
}

std::string buildDbfHeader(const std::vector<FieldDef>& fields, uint8_t version, Date today) {
  size_t hlen = 32 + 32 * fields.size() + 1 + (isVisualFox(version) ? 263 : 0);
  std::string h(hlen, '\0');
  int y = 0, m = 0, d = 0;
  splitDate(today, &y, &m, &d);
  bool memo = false;
  int reclen = 1;
  for (const auto& f : fields) {
    reclen += f.length;
    if (f.type == 'M') memo = true;
  }
  h[0] = char(version);
  h[1] = char(isVisualFox(version) ? y % 100 : (y - 1900) & 0xFF);
  h[2] = char(m);
  h[3] = char(d);
  put32(&h[4], 0);
  put16(&h[8], uint16_t(hlen));
  put16(&h[10], uint16_t(reclen));
  h[28] = char(isVisualFox(version) && memo ? 0x02 : 0x00);
  h[29] = char(isVisualFox(version) ? 0x02 : 0x00);  // code page 850
  for (size_t i = 0; i < fields.size(); ++i) {
    char* p = &h[32 + 32 * i];
    const FieldDef& f = fields[i];
    std::memcpy(p, f.name.data(), std::min<size_t>(f.name.size(), 10));
    p[11] = f.type;
    put32(p + 12, uint32_t(f.offset));
    p[16] = char(f.length & 0xFF);
    p[17] = char(f.type == 'C' ? (f.length >> 8) : f.decimals);
  }
  h[32 + 32 * fields.size()] = 0x0D;
  return h;
}

std::string blankRecord(const DbfHeader& h) {
  std::string r(h.recordLength, ' ');
  for (const auto& f : h.fields) {
    bool binary = f.type == 'I' || f.type == 'T' || f.type == 'Y' || f.type == 'B' ||
                  f.type == '0' || (f.type == 'M' && f.length == 4);
    if (binary) std::memset(&r[f.offset], 0, f.length);
  }
  return r;
}

}  // namespace tables
