#include "core/xmpp/jabber_id.h"

#include <gtest/gtest.h>

#include <string>

namespace base::xmpp {
namespace {

TEST(JabberIdTest, ParsesTheEdgeCases) {
  struct Case {
    std::string text;
    std::string name, server, resource;
  } cases[] = {
      {"a@b/c", "a", "b", "c"}, {"b", "", "b", ""},     {"a@x@b/c/d", "a", "x@b", "c/d"},
      {"/r", "", "", "r"},      {"a@b/", "a", "b", ""}, {"", "", "", ""},
  };
  for (const auto& c : cases) {
    JabberId id(c.text);
    EXPECT_EQ(id.Name(), c.name) << c.text;
    EXPECT_EQ(id.Server(), c.server) << c.text;
    EXPECT_EQ(id.Resource(), c.resource) << c.text;
    EXPECT_EQ(id.Full(), c.text) << "the full form is kept verbatim";
  }
}

TEST(JabberIdTest, SettersRecomposeTheFullForm) {
  JabberId id("a@b/");
  EXPECT_EQ(id.Full(), "a@b/");
  id.SetResource("");
  EXPECT_EQ(id.Full(), "a@b");
  id.SetResource("r");
  EXPECT_EQ(id.Full(), "a@b/r");
  id.SetName("");
  EXPECT_EQ(id.Full(), "b/r");
  id.SetServer("s");
  EXPECT_EQ(id.Full(), "s/r");
}

TEST(JabberIdTest, ThreePartsWithEmptyNameAndResourceIsTheServer) {
  JabberId id("", "example.org", "");
  EXPECT_EQ(id.Full(), "example.org");
  JabberId full("u", "example.org", "res");
  EXPECT_EQ(full.Full(), "u@example.org/res");
}

TEST(JabberIdTest, CopiesKeepEveryPartAndTheVerbatimForm) {
  JabberId source("a@x@b/c/");
  JabberId copy(source);
  JabberId assigned("z");
  assigned = source;
  for (const JabberId* id : {&copy, &assigned}) {
    EXPECT_EQ(id->Name(), "a");
    EXPECT_EQ(id->Server(), "x@b");
    EXPECT_EQ(id->Resource(), "c/");
    EXPECT_EQ(id->Full(), "a@x@b/c/");
  }
  // The copy's bare form came along: a setter recomposes from it correctly.
  copy.SetResource("");
  EXPECT_EQ(copy.Full(), "a@x@b");
  EXPECT_EQ(source.Full(), "a@x@b/c/");
}

}  // namespace
}  // namespace base::xmpp
