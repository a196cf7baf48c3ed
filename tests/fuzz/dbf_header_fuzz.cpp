// Fuzzes the table header and record parser: the input is a table file
// (after a 2-byte length and that many bytes of memo file), opened in a work
// area and read field by field. Damage must end in a RuntimeError, never in
// a crash, a hang or a read outside a buffer.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/work_area.h"

namespace {

std::string& dirPath() {
  static std::string d = [] {
    char tmpl[] = "/tmp/dbf-fuzz-XXXXXX";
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t memoLen = size_t(data[0] | (data[1] << 8));
  if (memoLen > size - 2) memoLen = size - 2;
  const std::string dir = dirPath();
  writeAll(dir + "/t.fpt", data + 2, memoLen);
  writeAll(dir + "/t.dbt", data + 2, memoLen);
  writeAll(dir + "/t.dbf", data + 2 + memoLen, size - 2 - memoLen);

  tables::Context c;
  c.dataDir = dir;
  tables::Context::Activate act(c);
  tables::WorkArea& a = c.areas().current();
  try {
    if (!a.use("t")) return 0;
    tables::Value v;
    int seen = 0;
    for (a.goTop(); !a.eof() && seen < 1000; a.skip(), ++seen) {
      for (int i = 0; i < a.fieldCount(); ++i) {
        try {
          a.get(i, v);
        } catch (const tables::RuntimeError&) {
        }
      }
    }
    a.goBottom();
    a.skip(-1);
    a.close();
  } catch (const tables::RuntimeError&) {
  }
  return 0;
}
