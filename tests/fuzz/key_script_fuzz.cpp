// Fuzzes the key script reader of the headless console (BRANCHDB_KEYS, an
// outside input): the input is a script. It is parsed and its keys are
// read back through the headless device on the virtual clock until it has
// run out. A script it cannot take must end in a ConsoleError, never in a
// crash, a hang or an allocation the size of a count written in it.
#include <cstdint>
#include <string_view>

#include "console/backend.h"
#include "console/error.h"
#include "console/headless_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  try {
    console::HeadlessBackend b(true);
    b.addKeys(script);
    for (int reads = 0; !b.scriptDone() && reads < 100000; ++reads) b.readEvent(0.5, reads & 1);
  } catch (const console::ConsoleError&) {
  }
  return 0;
}
