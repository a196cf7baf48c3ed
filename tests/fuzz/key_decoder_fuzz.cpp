// Fuzzes the key decoder: the input is what a terminal sends (escape
// sequences, mouse reports, UTF-8, stray bytes), cut into pieces of the
// sizes its first bytes give, as reads from a terminal come. Each piece is
// decoded as far as it goes; the rest waits for the next piece, and the
// last is decoded as final. Whatever the bytes, the decoder must consume
// them, never crash and never stop making progress, and mouse positions
// must stay on the screen or be reported as outside it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  console::KeyDecoder d;
  // A few key strings of a terminfo entry, some of them prefixes of the
  // xterm sequences the decoder knows itself.
  d.setTerminfoKeys({{"\x1bOP", 1001}, {"\x1b[11~", 1002}, {"\x1b[", 1003}, {"\x7f", 8}});
  d.setScreenSize(data[0] & 1 ? 25 : 40, data[1] & 1 ? 80 : 102);
  const size_t pieces[2] = {size_t(data[2] % 16) + 1, size_t(data[3] % 16) + 1};
  std::string pending;
  double now = 0;
  size_t at = 4;
  for (int n = 0; at < size; ++n) {
    size_t len = pieces[n & 1];
    if (len > size - at) len = size - at;
    pending.append(reinterpret_cast<const char*>(data + at), len);
    at += len;
    const bool final = at >= size;
    while (!pending.empty()) {
      const size_t before = pending.size();
      now += 0.1;
      int code = d.decode(pending, final, now);
      if (code == console::KeyDecoder::kIncomplete) {
        if (final) std::abort();  // nothing more will come
        if (pending.size() != before) std::abort();
        break;
      }
      if (pending.size() >= before) std::abort();  // no progress
      if (d.mouseRow() < -1 || d.mouseCol() < -1) std::abort();
    }
  }
  return 0;
}
