// Values placed in an address are URL-encoded from their UTF-8 form.
#include "toollib/tool_menu.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolMenuAddress, ValuesAreUrlEncoded) {
  struct Case {
    std::string cp850, encoded;
  };
  const std::vector<Case> cases = {
      {"12", "12"},
      {"A&B 7", "A%26B%207"},
      {"a=1?b#c/d", "a%3D1%3Fb%23c%2Fd"},
      {"-_.~", "-_.~"},
      {"\xA5"
       "and\xA3",
       "%C3%91and%C3%BA"},  // "Ñandú" in CP850
      {"%", "%25"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dazad::urlEncode(c.cp850), c.encoded) << c.cp850;
}

}  // namespace
