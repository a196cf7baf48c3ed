// The audit's walk through the item index by its own keys finds the same
// entries, in the same order, as the order's seek followed by its steps
// while the key still begins with the text sought: texts that are found,
// missing, shorter than the key (many vouchers) and longer than it, with
// SET EXACT off and on, over lines of one voucher spread through the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/voucher_audit/batched_reads.h"
#include "tests/apps/gorvelin_fixture.h"

namespace {

using namespace gfix;

// The record numbers of the entries whose key begins with `text`, through
// the order as the audit read them before: seek, then next.
std::vector<uint32_t> throughOrder(tables::Order& o, const std::string& text) {
  std::vector<uint32_t> out;
  bool found = false;
  uint32_t r = o.seek(Value::text(text), false, &found);
  if (!found) return out;
  const std::string key = text.substr(0, 8);  // the key: compte+str(numero,6)
  for (; r != 0; r = o.next(r)) {
    tables::WorkArea& wa = tables::ctx().areas().current();
    wa.go(r);
    std::string k =
        std::string(wa.raw(wa.fieldIndex("COMPTE"))) + std::string(wa.raw(wa.fieldIndex("NUMERO")));
    if (k.compare(0, key.size(), key) != 0) break;
    out.push_back(r);
  }
  return out;
}

std::vector<uint32_t> throughKeys(gorvelin::KeyWalk& w, const std::string& text) {
  std::vector<uint32_t> out;
  for (w.seek(text); w.recno() != 0; w.next()) out.push_back(w.recno());
  return out;
}

TEST(GorvelinKeyWalk, SameEntriesAsTheOrdersSeekAndSteps) {
  testenv::TempDir dir;
  // TK 7 has lines at records 1, 4 and 6; TK 70 shares its first digit.
  std::vector<Item> items;
  for (double n : {7.0, 8.0, 70.0, 7.0, 12.0, 7.0, 8.0}) {
    Item i;
    i.numero = n;
    items.push_back(i);
  }
  Item n1;
  n1.compte = "N1";
  n1.numero = 7;
  items.push_back(n1);
  writeItems(dir.path().string(), items);

  Ctx c(dir.path().string());
  c.c.settings.exclusive = false;
  tables::WorkArea& wa = c.c.areas().current();
  ASSERT_TRUE(wa.use("compitem", {}, tables::OpenMode::Shared));
  tables::useIndex(wa, "compitem");
  tables::Order& byKey = gorvelin::firstOrderOf(wa, 0);

  const std::string texts[] = {"TK     7", "TK     8", "TK    70",  "N1     7",
                               "TK     9", "TK",       "TK     7X", "ZZ     1"};
  for (bool exact : {false, true}) {
    c.c.settings.exact = exact;
    gorvelin::IndexHold hold(wa, 0);
    gorvelin::KeyWalk walk(wa, 0);
    ASSERT_TRUE(walk.usable());
    for (const std::string& t : texts) {
      std::vector<uint32_t> want = throughOrder(byKey, t);
      EXPECT_EQ(throughKeys(walk, t), want) << "'" << t << "' exact " << exact;
    }
  }
  c.c.settings.exact = false;
  gorvelin::IndexHold hold(wa, 0);
  gorvelin::KeyWalk walk(wa, 0);
  EXPECT_EQ(throughKeys(walk, "TK     7"), (std::vector<uint32_t>{1, 4, 6}));
  EXPECT_TRUE(throughKeys(walk, "TK     9").empty());
}

}  // namespace
