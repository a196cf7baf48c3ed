#include "toollib/a_xls.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/xbase_text.h"
#include "toollib/dialogs.h"
#include "toollib/screen.h"
#include "toollib/spawn.h"

namespace dazad {

using tables::CP;
using tables::ctx;
using tables::Value;

namespace {

const char* const kNames[] = {"QUE", "MOSTRAR", "CC1",           "CC2",       "CC3",     "CC4",
                              "CC5", "APENDEA", "HAGO_SUBTOTAL", "COL_PIVOT", "COL_SUMA"};
constexpr size_t kParams = sizeof kNames / sizeof kNames[0];

// A temporary file for the converter's output, outside the shared data
// directory; removed when done.
class OutputFile {
 public:
  OutputFile() {
    std::string dir = tables::environment("TMPDIR");
    if (dir.empty() || dir[0] != '/') dir = "/tmp";
    std::string pattern = dir + "/planivex-salida-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd >= 0) {
      ::close(fd);
      path_ = buf.data();
    }
  }
  ~OutputFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  const std::string& path() const { return path_; }
  // The non-empty lines written there, in CP850.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    if (path_.empty()) return out;
    std::ifstream in(path_, std::ios::binary);
    std::string l;
    while (std::getline(in, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      // A progress line rewritten with carriage returns shows its last state.
      size_t cr = l.rfind('\r');
      if (cr != std::string::npos) l = l.substr(cr + 1);
      if (!tables::rtrim(l).empty()) out.push_back(tables::utf8ToCp850(l));
    }
    return out;
  }

 private:
  std::string path_;
};

// Shows a line in the timed message box; a line longer than the box is
// shown in pieces, broken at blanks where it can be (a file's path keeps
// its end).
void say(const std::string& text) {
  constexpr size_t kWidth = 78;
  std::string_view rest = tables::ltrim(tables::rtrim(text));
  while (!rest.empty()) {
    size_t cut = rest.size();
    if (cut > kWidth) {
      size_t blank = rest.rfind(' ', kWidth);
      cut = blank == std::string_view::npos || blank == 0 ? kWidth : blank;
    }
    CARTEL_1(rest.substr(0, cut));
    rest = tables::ltrim(rest.substr(cut));
  }
}

bool gInstalled = false;

}  // namespace

void installSpreadsheetHandOff(bool on) { gInstalled = on; }
bool spreadsheetHandOffInstalled() { return gInstalled; }

std::vector<std::string> axlsParameters(std::vector<std::string> params) {
  params.resize(kParams);
  if (params[1].empty()) params[1] = "N";
  for (size_t i = 2; i < kParams; ++i)
    if (params[i].empty()) params[i] = ".";
  return params;
}

std::vector<std::string> converterArgs(const std::vector<std::string>& params, bool view) {
  std::vector<std::string> p = axlsParameters(params);
  std::vector<std::string> argv = {kSpreadsheetConverter, tables::cp850ToUtf8(p[0]),
                                   view ? "S" : "N"};
  for (size_t i = 2; i < kParams; ++i) argv.push_back(tables::cp850ToUtf8(p[i]));
  return argv;
}

void A_XLS(const std::vector<std::string>& given) {
  tables::Frame frame("A_XLS");
  if (!gInstalled) return;  // the library's placeholder
  // The parameters are the routine's private variables, as in any routine.
  std::vector<std::string> p = axlsParameters(given);
  for (size_t i = 0; i < kParams; ++i) ctx().memvars.makePrivate(kNames[i], Value::text(p[i]));

  frame.line(2);
  auto screen = scr::save(0, 0, scr::maxRow(), scr::maxCol());
  bool view = false;
  if (!p[1].empty() && p[1][0] == 'S') {
    frame.line(3);
    view = CARTEL_1G_yes("Desea Verlo Con Excel Ahora?");
  }

  frame.line(4);
  std::string table(tables::rtrim(p[0]));
  scr::writeAt(scr::maxRow(), 0, CP("Pasando ") + table + " a planilla...", "w+/n");
  OutputFile output;
  SpawnOptions opt;
  opt.workDir = ctx().dataDir;
  opt.outputFile = output.path().empty() ? "/dev/null" : output.path();
  SpawnResult r = spawnAndWait(converterArgs(p, view), opt);

  // What the converter said stays off the screen while it runs; what
  // matters (a failure, where the file went) is shown now.
  frame.line(5);
  std::vector<std::string> said = output.lines();
  if (!r.started) {
    say(CP("No se pudo iniciar ") + kSpreadsheetConverter + ": " +
        tables::utf8ToCp850(r.describe()));
  } else if (!r.ok()) {
    say(CP("La planilla de ") + table + CP(" no se generó (") + kSpreadsheetConverter + " " +
        tables::utf8ToCp850(r.describe()) + ")");
    for (size_t i = said.size() > 2 ? said.size() - 2 : 0; i < said.size(); ++i) say(said[i]);
  } else {
    for (size_t i = said.size() > 2 ? said.size() - 2 : 0; i < said.size(); ++i) say(said[i]);
  }
  scr::restore(*screen);
}

}  // namespace dazad
