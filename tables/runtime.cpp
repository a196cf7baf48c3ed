#include "tables/runtime.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"

namespace tables {

namespace {

std::function<void()>& fatalHook() {
  static std::function<void()> hook;
  return hook;
}

bool namesUtf8(const char* v) {
  std::string s = upperAscii(v);
  return s.find("UTF-8") != std::string::npos || s.find("UTF8") != std::string::npos;
}

void report(const std::string& text) {
  if (fatalHook()) {
    try {
      fatalHook()();
    } catch (...) {
    }
  }
  std::string out = reportBytes(text, isatty(STDERR_FILENO) == 1, std::getenv("LC_ALL"),
                                std::getenv("LC_CTYPE"), std::getenv("LANG"));
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

// The failed run's report: the error, then what was taken back.
std::string failedRun(Context& c, const std::string& errorReport) {
  std::vector<std::string> notes = c.areas().abandonAll();
  std::string text = errorReport;
  if (!notes.empty()) {
    text += CP("  Cambios de esta ejecución que no se completaron:\n");
    for (const auto& n : notes) text += "    " + n + "\n";
  }
  return text + unwritableLogsText(c);
}

}  // namespace

void setFatalHook(std::function<void()> hook) { fatalHook() = std::move(hook); }

std::string unwritableLogsText(const Context& c) {
  // Told on the console as it happened; the screen may have been cleared
  // since.
  std::string text;
  for (const auto& [name, cause] : c.unwritableLogs)
    text += "Aviso: no se pudo escribir " + name + ": " + cause + "\n";
  return text;
}

bool reportInUtf8(bool toTerminal, const char* lcAll, const char* lcCtype, const char* lang) {
  // The first of the locale variables that is set decides, as for every
  // program of the system; the console writes its screen as UTF-8 on every
  // terminal, so a terminal gets UTF-8 when the locale says nothing.
  for (const char* v : {lcAll, lcCtype, lang})
    if (v && *v) return namesUtf8(v);
  return toTerminal;
}

std::string reportBytes(const std::string& cp850, bool toTerminal, const char* lcAll,
                        const char* lcCtype, const char* lang) {
  return reportInUtf8(toTerminal, lcAll, lcCtype, lang) ? cp850ToUtf8(cp850) : cp850;
}

void printReport(const std::string& cp850) { report(cp850); }

int runProgram(Context& c, std::function<int()> body) {
  Context::Activate act(c);
  int status = 0;
  try {
    status = body();
    c.areas().closeAll();
  } catch (const RuntimeError& e) {
    report(failedRun(c, e.report()));
    return kExitRuntimeError;
  } catch (const std::exception& e) {
    report(failedRun(c, RuntimeError("run", "", e.what(), c.calls.describe()).report()));
    return kExitRuntimeError;
  } catch (...) {
    report(failedRun(
        c, RuntimeError("run", "", CP("error desconocido"), c.calls.describe()).report()));
    return kExitRuntimeError;
  }
  if (!c.unwritableLogs.empty()) report(unwritableLogsText(c));
  return status;
}

}  // namespace tables
