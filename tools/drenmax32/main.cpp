// drenmax32 MODE TABLE: the table reorganiser started by the order purge
// ("drenmax32 3 log_ped") and by other programs of the chain.
//   MODE 3: reorganise TABLE (a table of the current directory, named with
//           or without .dbf): rows marked deleted removed, memo file
//           compacted, every tag of the production index bag rebuilt.
//   Any other MODE is refused without touching anything.
// Exit status: 0 done, 1 run-time error (report on stderr), 2 bad command
// line, 3 the table is in use by another program (nothing changed), 4 the
// table cannot be rebuilt as it is (nothing changed).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tables/context.h"
#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "tools/drenmax32/reorganise.h"

namespace {

void say(const std::string& cp850) { std::printf("%s\n", tables::cp850ToUtf8(cp850).c_str()); }

// DRENMAX32_STOP_AT=<step> ends the program abruptly at that step, as a
// crash or a power cut would (used by the tests of interrupted runs).
const char* gStopAt = nullptr;
void stopHook(const char* stepName) {
  if (gStopAt && std::strcmp(gStopAt, stepName) == 0) {
    std::fflush(stdout);
    ::_exit(9);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    say(tables::CP("uso: drenmax32 3 TABLA   (reorganiza TABLA.dbf del directorio actual)"));
    return tables::kExitRefused;
  }
  std::string mode = argv[1];
  std::string table = tables::utf8ToCp850(argv[2]);
  if (mode != "3") {
    say(tables::CP("drenmax32: modo \"") + tables::utf8ToCp850(mode) +
        tables::CP("\" desconocido; sólo se acepta 3 (reorganizar). No se cambió nada."));
    return tables::kExitRefused;
  }
  if (table.size() > 4 && tables::upperAscii(table.substr(table.size() - 4)) == ".DBF")
    table.resize(table.size() - 4);
  if (table.empty() || table.find('/') != std::string::npos ||
      table.find('\\') != std::string::npos || table[0] == '.') {
    say(tables::CP("drenmax32: la tabla debe estar en el directorio actual: ") + table);
    return tables::kExitRefused;
  }
  gStopAt = std::getenv("DRENMAX32_STOP_AT");
  if (gStopAt) drenmax::setStepHook(stopHook);

  tables::Context context;
  context.settings.exclusive = true;
  context.settings.autoOpen = false;
  context.settings.hardCommit = true;
  const std::string upper = tables::upperCp850(table);
  return tables::runProgram(context, [&] {
    say("drenmax32: reorganizando " + upper + "...");
    drenmax::Outcome o = drenmax::reorganise(context, table);
    switch (o.status) {
      case drenmax::Outcome::InUse:
        say("drenmax32: " + upper +
            tables::CP(" está en uso por otro programa; no se cambió nada."));
        if (!o.message.empty()) say("drenmax32: " + upper + ": " + o.message);
        return tables::kExitInUse;
      case drenmax::Outcome::Refused:
        say("drenmax32: " + upper + ": " + o.message);
        return tables::kExitCannotRebuild;
      case drenmax::Outcome::Done:
        break;
    }
    if (o.recovered)
      say(tables::CP("drenmax32: se completó una reorganización interrumpida de ") + upper);
    char line[200];
    std::snprintf(line, sizeof line,
                  "drenmax32: %s: quedan %u registros, se eliminaron %u borrados.", upper.c_str(),
                  o.rowsAfter, o.rowsBefore - o.rowsAfter);
    say(line);
    std::snprintf(line, sizeof line,
                  "drenmax32: memo %llu -> %llu bytes; %zu etiquetas reconstruidas.",
                  (unsigned long long)o.memoBefore, (unsigned long long)o.memoAfter, o.tags.size());
    say(line);
    return tables::kExitDone;
  });
}
