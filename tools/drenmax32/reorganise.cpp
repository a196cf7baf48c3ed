#include "tools/drenmax32/reorganise.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tables/cdx_bag.h"
#include "tables/cdx_verify.h"
#include "tables/dbf_table.h"
#include "tables/error.h"
#include "tables/expression.h"
#include "tables/file_services.h"
#include "tables/reorganisation.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"

namespace drenmax {

namespace fs = std::filesystem;

namespace {

StepHook gHook = nullptr;
void step(const char* name) {
  if (gHook) gHook(name);
}

fs::path dataPath(const tables::Context& c, const std::string& name) {
  return fs::path(c.dataDir) / name;
}

void syncPath(const fs::path& p, bool directory) {
  int fd = ::open(p.c_str(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
  if (fd < 0) tables::fail("sync", p.string(), tables::errnoText(errno));
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (r != 0) tables::fail("sync", p.string(), tables::errnoText(e));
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

// The copy is a new table of the same kind; its code-page mark is carried
// over so that other programs read the text as before.
void keepCodePage(const tables::WorkArea& from, const std::string& to) {
  bool refused = false;
  auto t = tables::DbfTable::open(to, false, &refused);
  if (!t) tables::fail("open", to, tables::CP("otro programa está usando la tabla nueva"));
  t->setCodePage(from.codePage());
}

}  // namespace

void setStepHook(StepHook hook) { gHook = hook; }

Outcome reorganise(tables::Context& c, const std::string& table) {
  tables::Frame frame("DRENMAX32", c);
  Outcome out;
  tables::WorkArea& old = c.areas().area(1);
  c.areas().select(1);

  frame.line(1);
  // A run cut short after its commitment is completed first (the table
  // layer would do it at the open; done here to say so).
  switch (tables::reorg::finishPending(tables::resolvePath(c, table + ".dbf"))) {
    case tables::reorg::Pending::Blocked:
      out.message = tables::CP(
          "una reorganización anterior quedó a medio terminar y se completará cuando nadie "
          "use la tabla");
      out.status = Outcome::InUse;
      return out;
    case tables::reorg::Pending::Busy:
      out.status = Outcome::InUse;
      return out;
    case tables::reorg::Pending::Completed:
      out.recovered = true;
      break;
    default:
      break;
  }
  if (!old.use(table, {}, tables::OpenMode::Exclusive)) {
    out.status = Outcome::InUse;
    return out;
  }
  // What a run cut short before its commitment left is thrown away: with
  // the table ours, no other run can be writing there.
  const std::string folderName = tables::reorg::workFolderName(table);
  const fs::path folder = dataPath(c, folderName);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) tables::fail("erase", folder.string(), ec.message());

  const std::string oldDbf = old.path();
  const std::string dbfName = fs::path(oldDbf).filename().string();
  const std::string stem = fs::path(oldDbf).stem().string();
  const std::string memoPath = memoPathOf(c, oldDbf);
  out.rowsBefore = old.reccount();
  out.memoBefore = memoPath.empty() ? 0 : fileSize(memoPath);

  // The bags to build again over the new table, with their tags as they are
  // now: the production bag, and every other bag of the table's folder that
  // indexes this table (all its tags compile against it and it matches it
  // record for record). Removing rows moves the records after them, so a
  // bag left as it was would point at the wrong records.
  struct Tag {
    std::string name, key, cond;
  };
  struct Bag {
    std::string name;
    std::vector<Tag> tags;
  };
  std::vector<Bag> bags;
  auto readTags = [&](const std::string& path, Bag& into) {
    auto bag = tables::CdxBag::open(old, path, true);
    for (int i = 0; i < bag->orderCount(); ++i) {
      tables::Order& o = bag->order(i);
      if (o.unique() || o.descending()) {
        out.message =
            tables::CP("la etiqueta ") + o.name() + tables::CP(" de ") + into.name +
            tables::CP(
                " es única o descendente y no se puede reconstruir igual; no se cambió nada");
        return false;
      }
      into.tags.push_back({o.name(), o.keyText(), o.forText()});
    }
    return true;
  };
  const std::string bagPath = tables::resolveBagPath(old, stem);
  if (!bagPath.empty()) {
    frame.line(2);
    bags.push_back({fs::path(bagPath).filename().string(), {}});
    if (!readTags(bagPath, bags.back())) {
      out.status = Outcome::Refused;
      old.close();
      return out;
    }
  }
  for (const auto& entry : fs::directory_iterator(fs::absolute(oldDbf).parent_path())) {
    const std::string path = entry.path().string();
    std::error_code same;
    if (!entry.is_regular_file() ||
        tables::upperAscii(entry.path().extension().string()) != ".CDX" ||
        (!bagPath.empty() && fs::equivalent(entry.path(), bagPath, same)))
      continue;
    Bag other{entry.path().filename().string(), {}};
    try {
      // A bag of another table does not compile or does not match: most
      // are told by the ends of their tags, before a whole check.
      if (!tables::bagEndsMatch(old, path) || !tables::verifyBag(old, path).empty()) continue;
    } catch (const std::exception&) {
      continue;
    }
    frame.line(2);
    if (!readTags(path, other)) {
      out.status = Outcome::Refused;
      old.close();
      return out;
    }
    bags.push_back(std::move(other));
  }

  // The new files, in the work folder, claimed until it is removed.
  const tables::reorg::FileStamp oldStamp = tables::reorg::stampOf(oldDbf);
  fs::create_directory(folder, ec);
  if (ec) tables::fail("create", folder.string(), ec.message());
  tables::reorg::FolderClaim claim;
  if (!claim.tryClaim(folder))
    tables::fail("lock", folder.string(),
                 tables::CP("otro drenmax32 está usando la carpeta de trabajo"));
  frame.line(3);
  tables::ExpressionPtr live =
      tables::makeCondition(".NOT. DELETED()", [&old](tables::Context&) { return !old.deleted(); });
  old.copyTo(folderName + "/" + dbfName, live);
  keepCodePage(old, (folder / dbfName).string());
  step("copied");

  if (!bags.empty()) {
    frame.line(4);
    tables::WorkArea& fresh = c.areas().area(2);
    if (!fresh.use(folderName + "/" + dbfName, "DRENMAX_NUEVA", tables::OpenMode::Exclusive))
      tables::fail("open", folderName + "/" + dbfName,
                   tables::CP("otro programa está usando la tabla nueva"));
    out.rowsAfter = fresh.reccount();
    for (const Bag& b : bags) {
      for (const Tag& t : b.tags) {
        tables::indexOn(fresh, folderName + "/" + b.name, tables::lowerCp850(t.name), t.key,
                        t.cond);
        out.tags.push_back(t.name);
      }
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
  tables::reorg::Note note;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    syncPath(entry.path(), false);
    note.moves.push_back({name, fs::path(tables::resolvePath(c, name)).filename().string()});
    std::string ext = tables::upperAscii(entry.path().extension().string());
    if (ext == ".FPT" || ext == ".DBT") out.memoAfter = entry.file_size();
  }
  syncPath(folder, true);
  step("synced");
  note.hasStamp = true;
  note.table = oldStamp;
  tables::reorg::writeNote(folder, note);
  step("committed");

  tables::reorg::applyMoves(c.dataDir, folder, note.moves, gHook);
  step("replaced");
  old.close();
  step("done");
  return out;
}

}  // namespace drenmax
