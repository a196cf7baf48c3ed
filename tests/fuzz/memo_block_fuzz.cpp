// Fuzzes the memo file reader: the input is a memo file (.fpt when the first
// byte is odd, else .dbt) after a first byte and eight block numbers of four
// bytes each; the file's header and blocks are whatever the input holds.
// Each block number is read, and so is every block up to the 64th. A block
// or length the file does not hold must end in a RuntimeError naming the
// memo file, never in a crash, a huge allocation or a read outside a buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tables/error.h"
#include "tables/memo_file.h"

namespace {

std::string& dirPath() {
  static std::string d = [] {
    char tmpl[] = "/tmp/memo-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  return d;
}

void writeAll(const std::string& path, const uint8_t* p, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) std::abort();
    p += w;
    n -= size_t(w);
  }
  ::close(fd);
}

void readBlock(const tables::MemoFile& m, uint32_t block) {
  try {
    std::string text = m.read(block);
    if (text.size() > (size_t(1) << 31)) std::abort();
  } catch (const tables::RuntimeError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kPrefix = 1 + 8 * 4;
  if (size < kPrefix) return 0;
  const bool fpt = data[0] & 1;
  const std::string path = dirPath() + (fpt ? "/m.fpt" : "/m.dbt");
  writeAll(path, data + kPrefix, size - kPrefix);
  try {
    auto m = tables::MemoFile::open(path, fpt ? tables::MemoKind::Fpt : tables::MemoKind::Dbt, true,
                                    true);
    for (int i = 0; i < 8; ++i) {
      const uint8_t* p = data + 1 + 4 * i;
      readBlock(*m,
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    for (uint32_t b = 0; b < 64; ++b) readBlock(*m, b);
  } catch (const tables::RuntimeError&) {
  }
  return 0;
}
