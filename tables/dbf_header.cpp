#include "tables/dbf_header.h"

#include <cstring>

#include "tables/coding.h"
#include "tables/error.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

using coding::le16;
using coding::le32;
using coding::put16;
using coding::put32;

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
  if (stored >= 100)
    modulo = false;  // only year-1900 gives 100 and above
  else if (stored != 0 && stored < 80)
    modulo = true;  // 1915 is no real update date
  else
    modulo = isVisualFox(version);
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
  auto bad = [&](const std::string& why) -> void {
    fail("open", path, CP("cabecera de tabla dañada: ") + why);
  };
  if (b.size() < 32 || fileSize < 32) bad(CP("el archivo es más corto que una cabecera"));
  DbfHeader h;
  h.version = uint8_t(b[0]);
  h.recordCount = le32(b.data() + 4);
  h.headerLength = le16(b.data() + 8);
  h.recordLength = le16(b.data() + 10);
  h.flags = uint8_t(b[28]);
  h.codePage = uint8_t(b[29]);
  if (h.headerLength < 32 + 32 + 1)
    bad("largo de cabecera " + std::to_string(h.headerLength) + " demasiado chico");
  if (h.headerLength > fileSize)
    bad("largo de cabecera " + std::to_string(h.headerLength) +
        CP(" más allá del fin del archivo"));
  if (b.size() < h.headerLength) bad(CP("cabecera más corta que su largo"));
  if (h.recordLength < 2)
    bad("largo de registro " + std::to_string(h.recordLength) + " demasiado chico");
  h.raw.assign(b.data(), h.headerLength);

  // Field descriptors run from byte 32 up to the 0x0D terminator. Where the
  // list ends fixes where the records begin: right after the terminator, or
  // after the 263-byte backlink of Visual FoxPro tables. The header length
  // must agree with that; some writers leave NUL padding after it, which is
  // kept, but a header length that puts the first record anywhere else is a
  // damaged table (records read and written at the wrong offset would mix
  // fields), and it is refused rather than guessed at.
  const size_t backlink = isVisualFox(h.version) ? 263 : 0;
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
    if (d[0] == 0) break;  // no name: the list ended without its terminator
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
    if (f.name.empty()) bad("el campo " + std::to_string(h.fields.size() + 1) + " no tiene nombre");
    if (f.length == 0) bad("el campo " + f.name + " tiene largo 0");
    f.offset = offset;
    offset += f.length;
    if (offset > h.recordLength)
      bad("los campos superan el largo de registro " + std::to_string(h.recordLength));
    if (f.type == 'M') {
      h.hasMemo = true;
      if (f.length == 4)
        h.binaryMemoPointers = true;
      else if (f.length != 10)
        bad("el campo memo " + f.name + " tiene largo " + std::to_string(f.length));
    }
    if (f.type == 'D' && f.length != 8) bad("el campo fecha " + f.name + " no tiene 8 bytes");
    if ((f.type == 'I' && f.length != 4) || (f.type == 'T' && f.length != 8) ||
        (f.type == 'Y' && f.length != 8) || (f.type == 'B' && f.length != 8))
      bad("el campo " + f.name + " tiene un largo imposible para su tipo");
    h.fields.push_back(std::move(f));
    pos += 32;
  }
  if (h.fields.empty()) bad("no tiene campos");
  const size_t dataStart = pos + 1 + backlink;  // where the field list puts record 1
  const std::string hlen = "largo de cabecera " + std::to_string(h.headerLength);
  if (!terminated) {
    // A terminator byte damaged in transit (found in real files: CR turned
    // LF) is read through only when everything else agrees: a control byte
    // where the terminator belongs, the descriptors ending exactly where the
    // header length puts it, and adding up to the record length.
    if (uint8_t(b[pos]) >= 0x20 || dataStart != h.headerLength || offset != h.recordLength)
      bad("lista de campos sin terminador dentro del " + hlen);
    return h;
  }
  if (h.headerLength < dataStart)
    bad("el " + hlen + CP(" termina antes de donde empiezan los registros (byte ") +
        std::to_string(dataStart) + ", tras la lista de campos)");
  for (size_t i = dataStart; i < h.headerLength; ++i)
    if (b[i] != 0)
      bad("el " + hlen + " pone los registros " + std::to_string(h.headerLength - dataStart) +
          CP(" bytes después del fin de la lista de campos (byte ") + std::to_string(dataStart) +
          ")");
  return h;
}

void layoutFields(std::vector<FieldDef>& fields, uint8_t version, const std::string& path) {
  if (fields.empty()) fail("create", path, "la tabla no tiene campos");
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDef& f = fields[i];
    f.name = upperAscii(f.name);
    f.type = char(toupper(uint8_t(f.type)));
    auto bad = [&](const std::string& why) {
      fail("create", path, "el campo " + f.name + ": " + why);
    };
    if (f.name.empty() || f.name.size() > 10) bad("el nombre debe tener de 1 a 10 letras");
    if (!(f.name[0] >= 'A' && f.name[0] <= 'Z')) bad("el nombre debe empezar con una letra");
    for (char c : f.name)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
        bad(CP("carácter no válido en el nombre"));
    for (size_t j = 0; j < i; ++j)
      if (fields[j].name == f.name) bad("nombre repetido");
    switch (f.type) {
      case 'C':
        if (f.length < 1 || f.length > 254) bad("el ancho de un texto debe ser de 1 a 254");
        f.decimals = 0;
        break;
      case 'N':
      case 'F':
        if (f.length < 1 || f.length > 20) bad(CP("el ancho de un número debe ser de 1 a 20"));
        if (f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2))
          bad("demasiados decimales");
        break;
      case 'D':
        f.length = 8;
        f.decimals = 0;
        break;
      case 'L':
        f.length = 1;
        f.decimals = 0;
        break;
      case 'M':
        f.length = isVisualFox(version) ? 4 : 10;
        f.decimals = 0;
        break;
      case 'I':
        f.length = 4;
        f.decimals = 0;
        break;
      case 'T':
      case 'Y':
      case 'B':
        f.length = 8;
        if (f.type != 'B') f.decimals = 0;
        break;
      default:
        bad(std::string("tipo desconocido ") + f.type);
    }
    f.offset = offset;
    offset += f.length;
  }
  if (offset > 65535) fail("create", path, CP("registro de más de 65535 bytes"));
}

HeaderMarks defaultHeaderMarks(const std::vector<FieldDef>& fields, uint8_t version) {
  bool memo = false;
  for (const auto& f : fields)
    if (f.type == 'M') memo = true;
  HeaderMarks m;
  m.flags = isVisualFox(version) && memo ? 0x02 : 0x00;
  m.codePage = isVisualFox(version) ? 0x02 : 0x00;  // code page 850
  return m;
}

std::string buildDbfHeader(const std::vector<FieldDef>& fields, uint8_t version, Date today) {
  return buildDbfHeader(fields, version, today, defaultHeaderMarks(fields, version));
}

std::string buildDbfHeader(const std::vector<FieldDef>& fields, uint8_t version, Date today,
                           const HeaderMarks& marks) {
  size_t hlen = 32 + 32 * fields.size() + 1 + (isVisualFox(version) ? 263 : 0);
  std::string h(hlen, '\0');
  int y = 0, m = 0, d = 0;
  splitDate(today, &y, &m, &d);
  int reclen = 1;
  for (const auto& f : fields) reclen += f.length;
  h[0] = char(version);
  h[1] = char(isVisualFox(version) ? y % 100 : (y - 1900) & 0xFF);
  h[2] = char(m);
  h[3] = char(d);
  put32(&h[4], marks.recordCount);
  put16(&h[8], uint16_t(hlen));
  put16(&h[10], uint16_t(reclen));
  h[28] = char(marks.flags);
  h[29] = char(marks.codePage);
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
  for (const auto& f : h.fields) blankField(f, &r[size_t(f.offset)]);
  return r;
}

}  // namespace tables
