// Helpers of the index tests: the keys of a bag as the independent Perl
// reader (XBase::Index) sees them.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/test_env.h"

namespace cdxtest {
namespace fs = std::filesystem;

inline std::string strip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

using KeyList = std::vector<std::pair<std::string, uint32_t>>;

// tag name -> keys, as Perl XBase::Index reads them (character mode: raw
// stored bytes, compared without trailing blanks or NULs).
inline std::map<std::string, KeyList> perlKeys(fs::path bag, const char* type = "C") {
  // The Perl reader goes by the extension; a .dcx is read under a .cdx name.
  testenv::TempDir tmp;
  if (bag.extension() != ".cdx" && bag.extension() != ".CDX") {
    fs::path copy = tmp.path() / "bag.cdx";
    testenv::copyFile(bag, copy);
    bag = copy;
  }
  std::string out;
  // Without the reader the keys are none: the test fails on them, with this
  // message saying why.
  EXPECT_TRUE(testenv::havePerl({"XBase::Index"}));
  std::string cmd = testenv::shellQuote(testenv::perl()) + " '" +
                    (testenv::sharedDir() / "tools" / "cdx_dump_perl.pl").string() + "' '" +
                    bag.string() + "' " + type + " 2>/dev/null";
  EXPECT_EQ(testenv::runCommand(cmd, &out), 0) << cmd;
  std::map<std::string, KeyList> tags;
  // Keys are raw bytes and may hold a line feed: match whole records.
  static const std::regex rec(R"(TAG (\S+)[^\n]*\n|  \[([\s\S]*?)\] (\d+)\n|  \(\d+ keys\)\n)");
  std::string cur;
  for (std::sregex_iterator it(out.begin(), out.end(), rec), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      cur = m[1].str();
      tags[cur];
    } else if (m[2].matched) {
      tags[cur].emplace_back(strip(m[2].str()), uint32_t(std::stoul(m[3].str())));
    }
  }
  return tags;
}

}  // namespace cdxtest
