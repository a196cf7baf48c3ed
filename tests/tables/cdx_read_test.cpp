// Reading compound indexes written by other programs: every tag of every
// peer file walked key for key and compared with an independent reader
// (Perl XBase::Index), forwards and backwards, plus the leaf codec's exact
// round trip on those pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "tables/cdx_builder.h"
#include "tables/cdx_key_codec.h"
#include "tables/cdx_tag.h"
#include "tests/tables/cdx_test_util.h"
#include "tests/test_env.h"

using namespace tables;
using namespace tables::cdx;
using namespace cdxtest;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> peerBags() {
  std::vector<fs::path> out;
  for (auto& e : fs::recursive_directory_iterator(testenv::sharedDir() / "fixtures" / "peer")) {
    std::string ext = e.path().extension().string();
    for (auto& c : ext) c = char(toupper(c));
    if (ext == ".CDX" || ext == ".DCX") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CdxRead, EveryPeerTagMatchesPerlReaderBothWays) {
  auto bags = peerBags();
  ASSERT_GE(bags.size(), 10u);
  for (const fs::path& bag : bags) {
    SCOPED_TRACE(bag.string());
    auto expected = perlKeys(bag);
    File f(bag.string(), false, true);
    auto dir = readDirectory(f);
    ASSERT_EQ(dir.size(), expected.size());
    for (auto& [name, off] : dir) {
      SCOPED_TRACE(name);
      Tag t(f, off, name, 'C');
      KeyList fwd;
      Cursor c;
      for (bool ok = t.first(c); ok; ok = t.next(c))
        fwd.emplace_back(strip(t.entry(c).key), t.entry(c).recno);
      EXPECT_EQ(fwd, expected[name]);
      KeyList back;
      for (bool ok = t.last(c); ok; ok = t.prev(c))
        back.emplace_back(strip(t.entry(c).key), t.entry(c).recno);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, fwd);
      // Every key is found again by an exact search.
      for (bool ok = t.first(c); ok; ok = t.next(c)) {
        Entry e = t.entry(c);
        Cursor d;
        ASSERT_TRUE(t.find(e.key, e.recno, d));
      }
    }
  }
}

// Every leaf of every peer file re-encodes byte for byte with its own
// layout (which pins dup/trail/free-space rules), and interior nodes too.
TEST(CdxRead, PeerNodesReencodeByteForByte) {
  int leaves = 0, interiors = 0;
  for (const fs::path& bag : peerBags()) {
    SCOPED_TRACE(bag.string());
    std::ifstream in(bag, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
    File f(bag.string(), false, true);
    auto dir = readDirectory(f);
    std::vector<std::pair<uint32_t, std::pair<int, uint8_t>>> roots{{le32(d.data()), {10, ' '}}};
    for (auto& [name, off] : dir) {
      Header h;
      ASSERT_EQ(parseHeader(d.data() + off, h), "");
      // Numeric-looking binary keys fill with NUL; the peer files mark
      // character tags by blank fill. Try blank first, then NUL.
      roots.push_back({h.root, {h.keyLength, ' '}});
    }
    for (auto [root, kf] : roots) {
      std::vector<uint32_t> stack{root};
      while (!stack.empty()) {
        uint32_t off = stack.back();
        stack.pop_back();
        const uint8_t* page = d.data() + off;
        bool reencoded = false;
        Node n;
        for (uint8_t filler : {uint8_t(' '), uint8_t(0)}) {
          LeafLayout lay;
          ASSERT_EQ(decodeNode(page, kf.first, filler, n, &lay), "");
          uint8_t out[kPageSize];
          ASSERT_TRUE(encodeNode(n, kf.first, filler, out, n.leaf() ? &lay : nullptr));
          // Bytes past the used area may hold old garbage in peer files;
          // compare the header, the entries and the key area.
          if (n.leaf()) {
            int used = kLeafSpace - le16(page + 12);
            int entryBytes = int(n.entries.size()) * lay.bytes;
            int keyBytes = used - entryBytes;
            if (std::equal(page, page + kLeafHeaderSize + entryBytes, out) &&
                std::equal(page + kPageSize - keyBytes, page + kPageSize,
                           out + kPageSize - keyBytes))
              reencoded = true;
          } else {
            size_t len = 12 + n.entries.size() * size_t(kf.first + 8);
            if (std::equal(page, page + len, out)) reencoded = true;
          }
          if (reencoded) break;
        }
        EXPECT_TRUE(reencoded) << "node 0x" << std::hex << off;
        if (n.leaf()) {
          ++leaves;
        } else {
          ++interiors;
          for (auto& e : n.entries) stack.push_back(e.child);
        }
      }
    }
  }
  EXPECT_GT(leaves, 30);
  EXPECT_GE(interiors, 1);
}

}  // namespace
