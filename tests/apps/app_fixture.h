// What the utilities' end-to-end fixtures share: a program context of the
// test's own pointed at the data directory, tables written with the table
// layer (with their bags), tables and files read back.
#pragma once
#include <gtest/gtest.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tables/cdx_bag.h"
#include "tables/context.h"
#include "tables/file_services.h"
#include "tables/work_area.h"
#include "tests/test_env.h"

namespace appfix {

// A context of the test's own on `dir`, active while it lives.
struct Ctx {
  tables::Context c;
  tables::Context::Activate a{c};
  explicit Ctx(const std::string& dir) { c.dataDir = dir; }
};

// One tag of a bag: name, key and FOR condition (none when empty).
struct TagDef {
  TagDef() = default;
  TagDef(std::string n, std::string k, std::string f = {})
      : name(std::move(n)), key(std::move(k)), forExpr(std::move(f)) {}
  std::string name, key, forExpr;
};
using Bags = std::vector<std::pair<std::string, std::vector<TagDef>>>;  // bag name, tags

// Creates `name` (.dbf added when not given) in `dir` with `fields`, fills it and builds each bag
// afresh over it.
inline void writeTable(const std::string& dir, const std::string& name,
                       std::vector<tables::FieldDef> fields,
                       const std::function<void(tables::WorkArea&)>& fill, const Bags& bags = {}) {
  Ctx k(dir);
  tables::WorkArea::createTable(k.c, name.ends_with(".dbf") ? name : name + ".dbf",
                                std::move(fields));
  auto& wa = k.c.areas().current();
  ASSERT_TRUE(wa.use(name, {}, tables::OpenMode::Exclusive));
  if (fill) fill(wa);
  wa.commit();
  for (const auto& [bag, tags] : bags) {
    std::string path = tables::resolvePath(k.c, bag + ".cdx");
    std::remove(path.c_str());
    for (const auto& t : tags) tables::indexOn(wa, path, t.name, t.key, t.forExpr);
  }
  wa.close();
}

// The same with one bag (none when `bag` is empty).
inline void writeTable(const std::string& dir, const std::string& name,
                       std::vector<tables::FieldDef> fields,
                       const std::function<void(tables::WorkArea&)>& fill, const std::string& bag,
                       const std::vector<TagDef>& tags = {}) {
  Bags bags;
  if (!bag.empty()) bags.push_back({bag, tags});
  writeTable(dir, name, std::move(fields), fill, bags);
}

// Every record of a table as field name -> value, plus "_DELETED". The
// table's bags stay closed: reading it never depends on their keys.
using Row = std::map<std::string, tables::Value>;
inline std::vector<Row> readTable(const std::string& dir, const std::string& name) {
  Ctx k(dir);
  k.c.settings.autoOpen = false;
  auto& wa = k.c.areas().current();
  std::vector<Row> rows;
  if (!wa.use(name, {}, tables::OpenMode::Shared)) {
    ADD_FAILURE() << "cannot open " << name;
    return rows;
  }
  for (wa.goTop(); !wa.eof(); wa.skip()) {
    Row r;
    for (int i = 0; i < wa.fieldCount(); ++i) r[wa.field(i).name] = wa.get(i);
    r["_DELETED"] = tables::Value::logical(wa.deleted());
    rows.push_back(std::move(r));
  }
  wa.close();
  return rows;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string quote(const std::string& s) { return testenv::shellQuote(s); }

// Sets the last-write time of a file to `daysAgo` days before today at
// 10:00 local time.
inline void setAge(const std::string& path, int daysAgo) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mday -= daysAgo;
  tm.tm_hour = 10;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  struct utimbuf ub {
    t, t
  };
  ::utime(path.c_str(), &ub);
}

}  // namespace appfix
