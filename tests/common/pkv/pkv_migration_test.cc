// Migration from format 1 to format 2, the copy of keys between stores, and
// renames that fail on the way (with real files standing in the way).
#include "common/pkv/pkv_migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/pkv/pkv.h"
#include "common/utils/file_util.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

constexpr int kExtraKeys = 300;

class MigrationTest : public ::testing::Test {
 protected:
  void TearDown() override { SetMigrationStepHookForTesting(nullptr); }

  void MakeFormatOne() {
    std::unique_ptr<PKV> store =
        PKV::Create(path_, PKVVersionConfig::ClearIncompatibleVersionData(1));
    store->SetBool("a", true);
    store->SetInt64("b", -5000000000LL);
    store->SetString("c", "text", kStringAuto);
    for (int i = 0; i < kExtraKeys; ++i) {
      std::string key = "k" + std::to_string(i);
      if (i % 3 == 0) store->SetInt64(key, i * 1000003LL);
      if (i % 3 == 1) {
        store->SetString(key, std::string(static_cast<size_t>(i * 7 % 2048), 'x'), kStringAuto);
      }
      if (i % 3 == 2) store->SetBool(key, i % 2 == 0);
    }
  }

  // Every key of MakeFormatOne, with its type.
  void ExpectAllKeys(PKV& store) {
    EXPECT_EQ(store.GetKeyCount(), 3u + kExtraKeys);
    EXPECT_EQ(store.GetType("a"), kPKVValueTypeBool);
    EXPECT_EQ(store.GetType("b"), kPKVValueTypeInt64);
    EXPECT_EQ(store.GetType("c"), kPKVValueTypeString);
    EXPECT_TRUE(store.GetBool("a", false));
    EXPECT_EQ(store.GetInt64("b", 0), -5000000000LL);
    EXPECT_EQ(store.GetString("c", ""), "text");
    for (int i = 0; i < kExtraKeys; ++i) {
      std::string key = "k" + std::to_string(i);
      if (i % 3 == 0) {
        ASSERT_EQ(store.GetInt64(key, -1), i * 1000003LL) << key;
      }
      if (i % 3 == 1) {
        ASSERT_EQ(store.GetString(key, "?"), std::string(static_cast<size_t>(i * 7 % 2048), 'x'))
            << key;
      }
      if (i % 3 == 2) {
        ASSERT_EQ(store.GetBool(key, i % 2 != 0), i % 2 == 0) << key;
      }
    }
  }

  bool TemporaryFilesLeft() const {
    return util::file::IsFileExist(path_ + ".tmp.pk") || util::file::IsFileExist(path_ + ".tmp.pv");
  }

  std::unique_ptr<PKV> OpenMigrating() {
    return PKV::Create(path_, PKVVersionConfig::AutoMigrateDataToVersion(2));
  }

  hbtest::TempDir dir_;
  std::string path_ = dir_.File("store");
  pkvtest::RecordingListener listener_;
};

TEST_F(MigrationTest, FormatOneBecomesFormatTwoWithEveryKeyAndType) {
  MakeFormatOne();
  std::unique_ptr<PKV> store = OpenMigrating();
  EXPECT_EQ(store->GetFormatVersion(), 2);
  ExpectAllKeys(*store);
  EXPECT_FALSE(TemporaryFilesLeft());
  EXPECT_TRUE(listener_.reports.empty());
  store.reset();
  EXPECT_EQ(ReadStoredVersion(PKV::GetValueFilePath(path_)), 2);
  std::unique_ptr<PKV> reopened =
      PKV::Create(path_, PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  EXPECT_EQ(reopened->GetFormatVersion(), 2);
  ExpectAllKeys(*reopened);
}

TEST_F(MigrationTest, SkippedKeyKeepsTheOriginals) {
  MakeFormatOne();
  // Damage the first value record ("a"): its type can no longer be read.
  std::string values = hbtest::ReadFile(PKV::GetValueFilePath(path_));
  values[140] = static_cast<char>(values[140] ^ 0x10);
  hbtest::WriteFile(PKV::GetValueFilePath(path_), values);
  std::unique_ptr<PKV> store = OpenMigrating();
  EXPECT_EQ(store->GetFormatVersion(), 1);
  EXPECT_EQ(listener_.Count("unexpected type kPKVValueTypeNone: a"), 1u);
  EXPECT_EQ(store->GetInt64("b", 0), -5000000000LL);
  EXPECT_EQ(store->GetKeyCount(), 3u + kExtraKeys);
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(MigrationTest, LeftoverTemporaryPairIsDiscardedAtOpen) {
  MakeFormatOne();
  {
    std::unique_ptr<PKV> leftover =
        PKV::Create(path_ + ".tmp", PKVVersionConfig::ClearIncompatibleVersionData(2));
    leftover->SetInt32("stale", 1);
  }
  std::unique_ptr<PKV> store =
      PKV::Create(path_, PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  EXPECT_EQ(store->GetFormatVersion(), 1);
  ExpectAllKeys(*store);
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(MigrationTest, FailedValueRenameKeepsTheOriginals) {
  MakeFormatOne();
  std::string aside = dir_.File("aside");
  SetMigrationStepHookForTesting([&](MigrationStep step) {
    if (step == MigrationStep::kTemporaryPairFlushed) {
      ASSERT_EQ(std::rename((path_ + ".tmp.pv").c_str(), aside.c_str()), 0);
    }
  });
  std::unique_ptr<PKV> store = OpenMigrating();
  EXPECT_EQ(store->GetFormatVersion(), 1);
  ExpectAllKeys(*store);
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(MigrationTest, FailedKeyRenameIsFinishedByTheNextOpen) {
  MakeFormatOne();
  std::string key_file = PKV::GetKeyFilePath(path_);
  SetMigrationStepHookForTesting([&](MigrationStep step) {
    if (step != MigrationStep::kValueFileRenamed) return;
    // A non-empty directory where the key file goes: the rename fails.
    ASSERT_EQ(std::remove(key_file.c_str()), 0);
    ASSERT_EQ(mkdir(key_file.c_str(), 0700), 0);
    hbtest::WriteFile(key_file + "/blocker", "x");
  });
  {
    std::unique_ptr<PKV> store = OpenMigrating();
    EXPECT_EQ(store->GetFormatVersion(), 0) << "a half-renamed pair is never opened";
  }
  SetMigrationStepHookForTesting(nullptr);
  ASSERT_TRUE(util::file::IsFileExist(path_ + ".tmp.pk"));
  ASSERT_EQ(std::remove((key_file + "/blocker").c_str()), 0);
  ASSERT_EQ(rmdir(key_file.c_str()), 0);
  std::unique_ptr<PKV> store =
      PKV::Create(path_, PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  EXPECT_EQ(store->GetFormatVersion(), 2);
  ExpectAllKeys(*store);
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(MigrationTest, StepsRunInOrder) {
  MakeFormatOne();
  std::vector<MigrationStep> steps;
  SetMigrationStepHookForTesting([&](MigrationStep step) { steps.push_back(step); });
  OpenMigrating();
  EXPECT_EQ(steps,
            (std::vector<MigrationStep>{
                MigrationStep::kTemporaryKeyFileCreated, MigrationStep::kTemporaryPairCreated,
                MigrationStep::kDataCopied, MigrationStep::kTemporaryPairFlushed,
                MigrationStep::kValueFileRenamed, MigrationStep::kKeyFileRenamed}));
}

TEST_F(MigrationTest, CopyWithoutOverwriteLeavesExistingKeys) {
  std::unique_ptr<PKV> from =
      PKV::Create(dir_.File("from"), PKVVersionConfig::ClearIncompatibleVersionData(2));
  std::unique_ptr<PKV> to =
      PKV::Create(dir_.File("to"), PKVVersionConfig::ClearIncompatibleVersionData(2));
  from->SetInt32("shared", 1);
  from->SetDouble("only", 2.5);
  to->SetInt32("shared", 7);
  PKV::CopyData(*from, *to, false);
  EXPECT_EQ(to->GetInt32("shared", 0), 7);
  EXPECT_EQ(to->GetDouble("only", 0), 2.5);
  PKV::CopyData(*from, *to, true);
  EXPECT_EQ(to->GetInt32("shared", 0), 1);
}

TEST_F(MigrationTest, CopyIntoFormatOneReportsTheTypesItLacks) {
  std::unique_ptr<PKV> from =
      PKV::Create(dir_.File("from"), PKVVersionConfig::ClearIncompatibleVersionData(2));
  std::unique_ptr<PKV> to =
      PKV::Create(dir_.File("to"), PKVVersionConfig::ClearIncompatibleVersionData(1));
  from->SetInt32("i32", 1);
  from->SetUInt32("u32", 2);
  from->SetUInt64("u64", 3);
  from->SetFloat("f", 4);
  from->SetDouble("d", 5);
  from->SetInt64("i64", 6);
  from->SetString("s", "seven", kStringAuto);
  from->SetBool("b", true);
  EXPECT_EQ(CopyKeys(*from, *to, true), 5u);
  EXPECT_EQ(listener_.Count("not supported type in pkv1: key = "), 5u);
  EXPECT_EQ(to->GetKeyCount(), 3u);
  EXPECT_EQ(to->GetInt64("i64", 0), 6);
  EXPECT_EQ(to->GetString("s", ""), "seven");
  EXPECT_TRUE(to->GetBool("b", false));
}

}  // namespace
}  // namespace base::pkv
