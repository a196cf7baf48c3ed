// planivex TABLA [VER CC1 CC2 CC3 CC4 CC5 APENDEA HAGO_SUBTOTAL COL_PIVOT COL_SUMA]:
// the spreadsheet converter. Writes TABLA.dbf of the current directory as a
// spreadsheet (.xlsx) and, with VER S, opens it. See options.h for the
// parameters and convert.h for the spreadsheet.
// Exit status: 0 written (the notes on stdout say what the operator should
// know), 1 run-time error (report on stderr), 2 refused before writing
// anything (arguments, a missing or unreadable table, an unknown column),
// 3 the table, or every free name for the spreadsheet, held by another
// program.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/runtime.h"
#include "tables/xbase_text.h"
#include "tools/planivex/convert.h"
#include "tools/planivex/options.h"

namespace {

void say(std::FILE* f, const std::string& cp850) {
  std::fprintf(f, "%s\n", tables::cp850ToUtf8(cp850).c_str());
}

// A progress line on the terminal, rewritten in place, for tables of some
// size; nothing when the output is not a terminal.
class ProgressLine {
 public:
  explicit ProgressLine(std::string table) : table_(tables::cp850ToUtf8(table)) {}
  void operator()(uint64_t done, uint64_t total) {
    if (total < 20000 || !::isatty(2)) return;
    int pct = int(done * 100 / total);
    if (pct == last_) return;
    last_ = pct;
    std::fprintf(stderr, "\rplanivex: %s %3d%% (%llu de %llu filas)", table_.c_str(), pct,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  std::string table_;
  int last_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tables::utf8ToCp850(argv[i]));
  if (args.empty()) {
    say(stderr, planivex::usage());
    return tables::kExitRefused;
  }
  planivex::Options o;
  if (auto why = planivex::parseArguments(args, &o)) {
    say(stderr, "planivex: " + *why);
    say(stderr, planivex::usage());
    return tables::kExitRefused;
  }
  tables::Context context;
  context.dataDir = tables::currentDirectory();  // the notes name the spreadsheet in full
  context.settings.exclusive = false;
  context.settings.autoOpen = false;
  return tables::runProgram(context, [&] {
    ProgressLine progress(o.table);
    planivex::Outcome out = planivex::convert(context, o, std::ref(progress));
    for (const std::string& n : out.notes)
      say(out.status == tables::kExitDone ? stdout : stderr, (out.status ? "planivex: " : "") + n);
    if (out.status != tables::kExitDone) return out.status;
    if (o.view)
      for (const std::string& n : planivex::openForViewing(out.written)) say(stdout, n);
    return int(tables::kExitDone);
  });
}
