/*
 * Checks key and value lookups against a scratch directory tree standing under the registry's
 * root. The root is set through a free function, so each test sets its own before it opens a key.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "tests/support/fixture_tree.h"

namespace platform::registry {
namespace {

TEST(RegistryTest, KeysAndValuesMatchWithoutCase) {
  hbtest::FixtureTree tree;
  // The directories below the hive form the key's path; the last component is a file, whose name
  // is the value's name and whose contents are its data.
  tree.Put("HKEY_LOCAL_MACHINE/HARDWARE/Description/System/BIOS/SystemSKU", "SKU-1");
  SetRoot(tree.root());

  auto key = Key::Open(Hive::kLocalMachine, "hardware\\DESCRIPTION\\system\\bios");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ReadValue("systemsku").value_or(""), "SKU-1");
  EXPECT_FALSE(key->ReadValue("Missing").has_value());
  EXPECT_FALSE(Key::Open(Hive::kCurrentUser, "HARDWARE").has_value());
  EXPECT_FALSE(Key::Open(Hive::kLocalMachine, "HARDWARE\\Nope").has_value());
  // A value is a file, not a key; ".." never climbs out of a key.
  EXPECT_FALSE(key->OpenSubKey("SystemSKU").has_value());
  EXPECT_FALSE(key->OpenSubKey("..").has_value());
}

TEST(RegistryTest, NoRootMeansNoKeys) {
  SetRoot("");
  EXPECT_FALSE(Key::Open(Hive::kLocalMachine, "HARDWARE").has_value());
}

}  // namespace
}  // namespace platform::registry
