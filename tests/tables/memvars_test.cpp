#include <gtest/gtest.h>

#include "tables/context.h"

using namespace tables;

// Privates belong to the frame that made them, hide outer ones meanwhile and
// go when it returns; publics stay.
TEST(Memvars, PrivateVisibleBelowCreatorAndReleasedOnReturn) {
  Context c;
  Context::Activate on(c);
  c.memvars.makePublic("VDDR", Value::number(7));
  {
    Frame outer("QUENDALP");
    c.memvars.makePrivate("rubro", Value::text("F"));
    {
      Frame inner("NO_VA_X_TABLA");
      ASSERT_NE(c.memvars.find("RUBRO"), nullptr);
      EXPECT_EQ(c.memvars.find("Rubro")->str(), "F");
      c.memvars.makePrivate("RUBRO", Value::text("P"));  // hides the caller's
      EXPECT_EQ(c.memvars.find("rubro")->str(), "P");
      c.memvars.assign("vddr", Value::number(-2));  // assigns the public
    }
    EXPECT_EQ(c.memvars.find("RUBRO")->str(), "F");
  }
  EXPECT_EQ(c.memvars.find("RUBRO"), nullptr);
  ASSERT_NE(c.memvars.find("VDDR"), nullptr);
  EXPECT_EQ(c.memvars.find("VDDR")->num(), -2);
}

// A reference to a variable stays valid while others of the same name are
// created in deeper frames (the slots must not move).
TEST(Memvars, ReferencesSurviveLaterCreation) {
  Context c;
  Context::Activate on(c);
  Frame f("MAIN");
  Value& x = c.memvars.makePrivate("X", Value::number(1));
  {
    Frame g1("A");
    for (int i = 0; i < 100; ++i) {
      Frame g("B");
      c.memvars.makePrivate("X", Value::number(i));
      c.memvars.makePublic("X", Value::number(99));
    }
  }
  EXPECT_EQ(x.num(), 1);
  x.setNumber(5);
  EXPECT_EQ(c.memvars.find("x")->num(), 5);
}

// Each context keeps its own frames: creating a private in a context that is
// not the active one ties it to that context's call chain.
TEST(Memvars, TwoContextsKeepTheirOwnFrames) {
  Context a, b;
  Context::Activate on(a);
  Frame fa1("A1", a);
  Frame fa2("A2", a);
  b.memvars.makePrivate("Y", Value::number(1));  // b's top level, not a's depth 2
  { Frame fb("B1", b); }
  ASSERT_NE(b.memvars.find("Y"), nullptr);
}
