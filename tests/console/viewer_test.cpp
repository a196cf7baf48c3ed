#include "console/viewer.h"

#include <gtest/gtest.h>

#include "console/headless_backend.h"

namespace console {
namespace {

struct Harness {
  std::unique_ptr<Console> c;
  explicit Harness(const std::string& keys) {
    auto b = std::make_unique<HeadlessBackend>(true);
    b->addKeys(keys);
    c = std::make_unique<Console>(std::move(b), 10, 20);
  }
  std::string row(int r, int from, int n) const {
    return c->screen().rowText(r).substr(size_t(from), size_t(n));
  }
};

const char* kText = "uno\r\ndos\r\ntres\r\ncuatro\r\ncinco";

TEST(Viewer, ReadOnlyScrollsAndKeepsTheText) {
  Harness h("{Down}{Down}{Down}{Down}{F9}{PgUp}{F8}{Esc}");
  std::string at9, at8;
  h.c->bindKey(key::kF9, [&] { at9 = h.row(1, 1, 6) + "|" + h.row(2, 1, 6); });
  h.c->bindKey(key::kF8, [&] { at8 = h.row(1, 1, 6); });
  auto r = viewText(*h.c, kText, 1, 1, 2, 6);
  // Two rows of five lines: the view stops with the last line at the bottom.
  EXPECT_EQ(at9, "cuatro|cinco ");
  EXPECT_EQ(at8, "dos   ");  // one page (two rows) up
  EXPECT_FALSE(r.saved);
  EXPECT_EQ(r.text, kText);
  EXPECT_EQ(r.lastKey, key::kEsc);
}

TEST(Viewer, EditableKeepsChangesOnlyWithCtrlW) {
  {
    Harness h("{Down}{End}!{Enter}x{Ctrl+W}");
    auto r = viewText(*h.c, kText, 0, 0, 4, 19, ViewerOptions{true, "READTEXT"});
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.text, "uno\r\ndos!\r\nx\r\ntres\r\ncuatro\r\ncinco");
  }
  {
    Harness h("{Del}{Del}{Del}{Del}{Esc}");  // the fourth Del joins the next line
    auto r = viewText(*h.c, kText, 0, 0, 4, 19, ViewerOptions{true, "READTEXT"});
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.text, kText);  // discarded
  }
  {
    Harness h("{Down}{BS}{Ctrl+W}");
    auto r = viewText(*h.c, "ab\ncd", 0, 0, 4, 19, ViewerOptions{true, "READTEXT"});
    EXPECT_EQ(r.text, "abcd");
  }
}

// A host's call chain and key wait: the viewer is a level of the chain while
// it waits, with the line it waits at, and reads its keys through the
// console's key reader.
TEST(Viewer, ShowsInTheCallChainAndUsesTheProgramsKeyWait) {
  Harness h("");
  std::vector<std::string> chain;
  struct Level : Console::RoutineToken {
    std::vector<std::string>& chain;
    explicit Level(std::vector<std::string>& c) : chain(c) {}
    ~Level() override { chain.push_back("end"); }
    void line(int n) override {
      if (n > 0 && chain.size() == 1) chain.push_back("line");
    }
  };
  h.c->setRoutineHook([&](std::string_view name) {
    chain.push_back(std::string(name));
    return std::make_unique<Level>(chain);
  });
  int reads = 0;
  h.c->setKeyReader([&](double timeout) {
    ++reads;
    EXPECT_EQ(timeout, Console::kForever);
    EXPECT_EQ(chain, (std::vector<std::string>{"READTEXT", "line"}));
    return reads < 3 ? int(key::kDown) : int(key::kEsc);
  });
  viewText(*h.c, kText, 0, 0, 4, 19);
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(chain, (std::vector<std::string>{"READTEXT", "line", "end"}));
}

}  // namespace
}  // namespace console
