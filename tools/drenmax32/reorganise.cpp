#include "tools/drenmax32/reorganise.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tables/cdx_bag.h"
#include "tables/error.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"

namespace drenmax {

namespace fs = std::filesystem;

namespace {

StepHook gHook = nullptr;
void step(const char* name) {
  if (gHook) gHook(name);
}

constexpr const char* kCommitNote = "COMMIT";

fs::path dataPath(const tables::Context& c, const std::string& name) { return fs::path(c.dataDir) / name; }

void syncPath(const fs::path& p, bool directory) {
  int fd = ::open(p.c_str(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
  if (fd < 0) tables::fail("sync", p.string(), std::strerror(errno));
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (r != 0) tables::fail("sync", p.string(), std::strerror(e));
}

void renameOrFail(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    tables::fail("rename", from.string(), std::string("to ") + to.string() + ": " + std::strerror(errno));
}

struct Move {
  std::string from, to;  // names: in the work folder, in the data directory
};

std::vector<Move> readNote(const fs::path& note) {
  std::vector<Move> moves;
  std::ifstream in(note);
  std::string line;
  bool complete = false;
  while (std::getline(in, line)) {
    if (line == "END") {
      complete = true;
      break;
    }
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    moves.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  if (!complete) moves.clear();  // a note cut short is no commitment
  return moves;
}

// Renames the new files over the old ones, the table file last, with the
// new table file locked for our exclusive use while the others move.
void replaceFiles(const tables::Context& c, const fs::path& folder, const std::vector<Move>& moves) {
  int tableLock = -1;
  for (const Move& m : moves) {
    if (tables::upperAscii(fs::path(m.to).extension().string()) != ".DBF") continue;
    fs::path from = folder / m.from;
    if (!fs::exists(from)) continue;
    tableLock = ::open(from.c_str(), O_RDONLY);
    if (tableLock >= 0 && ::flock(tableLock, LOCK_EX | LOCK_NB) != 0) {
      ::close(tableLock);
      tableLock = -1;
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const Move& m : moves) {
      bool isTable = tables::upperAscii(fs::path(m.to).extension().string()) == ".DBF";
      if (isTable != (pass == 1)) continue;
      fs::path from = folder / m.from;
      if (!fs::exists(from)) continue;  // moved before an interruption
      step(isTable ? "rename-table" : "rename-other");
      renameOrFail(from, dataPath(c, m.to));
    }
  }
  syncPath(c.dataDir, true);
  if (tableLock >= 0) ::close(tableLock);
}

bool dataFileExists(const tables::Context& c, const std::string& name) {
  std::error_code ec;
  return fs::exists(tables::resolvePath(c, name), ec);
}

uint64_t fileSize(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

std::string memoPathOf(const tables::Context& c, const std::string& dbfPath) {
  fs::path p(dbfPath);
  for (const char* ext : {".fpt", ".dbt"}) {
    std::string rel = fs::relative(p.parent_path() / (p.stem().string() + ext), c.dataDir).string();
    if (dataFileExists(c, rel)) return tables::resolvePath(c, rel);
  }
  return {};
}

// The copy is a new table of the same kind; its code-page mark (header byte
// 29) is carried over so that other programs read the text as before.
void keepCodePage(const std::string& from, const std::string& to) {
  unsigned char mark = 0;
  int in = ::open(from.c_str(), O_RDONLY);
  if (in < 0) tables::fail("open", from, std::strerror(errno));
  ssize_t n = ::pread(in, &mark, 1, 29);
  ::close(in);
  if (n != 1) tables::fail("read", from, "table header cut short");
  int out = ::open(to.c_str(), O_WRONLY);
  if (out < 0) tables::fail("open", to, std::strerror(errno));
  n = ::pwrite(out, &mark, 1, 29);
  ::close(out);
  if (n != 1) tables::fail("write", to, std::strerror(errno));
}

}  // namespace

void setStepHook(StepHook hook) { gHook = hook; }

std::string workFolder(const std::string& table) { return ".drenmax32." + tables::lowerCp850(table); }

bool recover(tables::Context& c, const std::string& table) {
  fs::path folder = dataPath(c, workFolder(table));
  std::error_code ec;
  if (!fs::exists(folder, ec)) return false;
  std::vector<Move> moves;
  if (fs::exists(folder / kCommitNote)) moves = readNote(folder / kCommitNote);
  bool completed = false;
  if (!moves.empty()) {
    replaceFiles(c, folder, moves);
    completed = true;
  }
  fs::remove_all(folder, ec);
  if (ec) tables::fail("erase", folder.string(), ec.message());
  syncPath(c.dataDir, true);
  return completed;
}

Outcome reorganise(tables::Context& c, const std::string& table) {
  tables::Frame frame("DRENMAX32", c);
  Outcome out;
  tables::WorkArea& old = c.areas().area(1);
  c.areas().select(1);

  frame.line(1);
  if (!old.use(table, {}, tables::OpenMode::Exclusive)) {
    out.status = Outcome::InUse;
    return out;
  }
  // An interrupted run is finished (or undone) while we hold the table.
  if (fs::exists(dataPath(c, workFolder(table)))) {
    old.close();
    out.recovered = recover(c, table);
    if (!old.use(table, {}, tables::OpenMode::Exclusive)) {
      out.status = Outcome::InUse;
      return out;
    }
  }

  const std::string oldDbf = old.path();
  const std::string dbfName = fs::path(oldDbf).filename().string();
  const std::string stem = fs::path(oldDbf).stem().string();
  const std::string memoPath = memoPathOf(c, oldDbf);
  out.rowsBefore = old.reccount();
  out.memoBefore = memoPath.empty() ? 0 : fileSize(memoPath);

  // The tags of the production bag, as they are now.
  struct Tag {
    std::string name, key, cond;
  };
  std::vector<Tag> tags;
  std::string bagPath = tables::resolveBagPath(old, stem);
  std::string bagName;
  if (!bagPath.empty()) {
    bagName = fs::path(bagPath).filename().string();
    frame.line(2);
    auto bag = tables::CdxBag::open(old, bagPath, true);
    for (int i = 0; i < bag->orderCount(); ++i) {
      tables::Order& o = bag->order(i);
      if (o.unique() || o.descending()) {
        out.status = Outcome::Refused;
        out.message = tables::CP("la etiqueta ") + o.name() +
                      tables::CP(" es única o descendente y no se puede reconstruir igual; no se cambió nada");
        old.close();
        return out;
      }
      tags.push_back({o.name(), o.keyText(), o.forText()});
    }
  }

  // The new files, in the work folder.
  const std::string folderName = workFolder(table);
  fs::path folder = dataPath(c, folderName);
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directory(folder);
  frame.line(3);
  tables::ExpressionPtr live =
      tables::makeCondition(".NOT. DELETED()", [&old](tables::Context&) { return !old.deleted(); });
  old.copyTo(folderName + "/" + dbfName, live);
  keepCodePage(oldDbf, (folder / dbfName).string());
  step("copied");

  if (!tags.empty()) {
    frame.line(4);
    tables::WorkArea& fresh = c.areas().area(2);
    if (!fresh.use(folderName + "/" + dbfName, "DRENMAX_NUEVA", tables::OpenMode::Exclusive))
      tables::fail("open", folderName + "/" + dbfName, "the new table is in use");
    out.rowsAfter = fresh.reccount();
    for (const Tag& t : tags) {
      tables::indexOn(fresh, folderName + "/" + bagName, tables::lowerCp850(t.name), t.key, t.cond);
      out.tags.push_back(t.name);
    }
    fresh.close();
    step("indexed");
  } else {
    tables::WorkArea& fresh = c.areas().area(2);
    if (fresh.use(folderName + "/" + dbfName, "DRENMAX_NUEVA", tables::OpenMode::Exclusive)) {
      out.rowsAfter = fresh.reccount();
      fresh.close();
    }
  }

  // Everything new on disk before the commitment.
  std::vector<Move> moves;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    syncPath(entry.path(), false);
    moves.push_back({name, fs::path(tables::resolvePath(c, name)).filename().string()});
    std::string ext = tables::upperAscii(entry.path().extension().string());
    if (ext == ".FPT" || ext == ".DBT") out.memoAfter = entry.file_size();
  }
  syncPath(folder, true);
  step("synced");
  {
    fs::path note = folder / kCommitNote;
    std::ofstream o(note, std::ios::trunc);
    for (const Move& m : moves) o << m.from << '\t' << m.to << '\n';
    o << "END\n";
    o.close();
    if (!o) tables::fail("write", note.string(), "cannot write the commit note");
    syncPath(note, false);
    syncPath(folder, true);
  }
  step("committed");

  replaceFiles(c, folder, moves);
  step("replaced");
  fs::remove_all(folder, ec);
  syncPath(c.dataDir, true);
  old.close();
  step("done");
  return out;
}

}  // namespace drenmax
