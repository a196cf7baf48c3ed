// poshost through a real pseudo-terminal: the one-field form with the tool
// menu on F11, the copy reaching the terminal's clipboard as OSC 52, the
// value printed once the terminal is given back.
#include "tests/apps/small_tools_fixture.h"
#include "tests/tools/poshost_fixture.h"

namespace {

TEST(PoshostPty, CopyInAFormReachesTheTerminalClipboard) {
  testenv::TempDir dir;
  std::string out;
  // F11 opens the menu, Enter takes "Copiar", Enter leaves the form.
  int status = stfix::runInPty(
      dir.path(), posfix::bin("poshost") + " --set 'NOMBRE=c:Pérez' FORM NOMBRE --show NOMBRE",
      "\033[23~\r\r", &out);
  ASSERT_EQ(status, 0) << out;
  // "Pérez" in UTF-8, base64.
  EXPECT_NE(out.find("\033]52;c;UMOpcmV6\a"), std::string::npos) << out;
  EXPECT_NE(out.find("NOMBRE=Pérez"), std::string::npos) << out;
  std::vector<std::string> screen = stfix::renderTerminal(out);
  bool label = false;
  for (const auto& row : screen) label |= row.find("NOMBRE: Pérez") != std::string::npos;
  EXPECT_TRUE(label) << out;
}

}  // namespace
