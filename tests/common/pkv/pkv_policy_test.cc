// The version policy of the factory: every strategy against every version a
// store may be found in and both targets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "common/pkv/pkv_migration.h"
#include "common/utils/file_util.h"
#include "tests/common/pkv/pkv_test_support.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

constexpr size_t kVersionByte = 24;  // version in a file's metadata block

struct PolicyRow {
  int strategy;
  int found;  // 0: no store at the path
  int target;
  int format;        // GetFormatVersion afterwards
  bool kept;         // the three keys read back
  int disk_version;  // the key file's version afterwards
  std::vector<std::string> reports;
};

std::string Name(const ::testing::TestParamInfo<PolicyRow>& info) {
  const PolicyRow& row = info.param;
  return "strategy" + std::to_string(row.strategy) + "_found" + std::to_string(row.found) +
         "_target" + std::to_string(row.target);
}

PKVVersionConfig Config(int strategy, int target) {
  switch (strategy) {
    case 0:
      return PKVVersionConfig::ClearIncompatibleVersionData(target);
    case 1:
      return PKVVersionConfig::KeepOldVersionAndUseNewVersionForNewFile(target);
    default:
      return PKVVersionConfig::AutoMigrateDataToVersion(target);
  }
}

// Version 3 is no format this library writes: a version-2 store relabelled.
void MakeStore(const std::string& path, int version) {
  {
    std::unique_ptr<PKV> store =
        PKV::Create(path, PKVVersionConfig::ClearIncompatibleVersionData(version == 1 ? 1 : 2));
    store->SetBool("a", true);
    store->SetInt64("b", -5000000000LL);
    store->SetString("c", "text", kStringAuto);
  }
  if (version == 3) {
    for (const std::string& file : {PKV::GetKeyFilePath(path), PKV::GetValueFilePath(path)}) {
      std::string bytes = hbtest::ReadFile(file);
      pkvtest::WriteU32(bytes, kVersionByte, 3);
      hbtest::WriteFile(file, bytes);
    }
  }
}

bool Kept(PKV& store) {
  return store.GetBool("a", false) && store.GetInt64("b", 0) == -5000000000LL &&
         store.GetString("c", "") == "text" && store.GetKeyCount() == 3;
}

class PolicyTest : public ::testing::TestWithParam<PolicyRow> {};

TEST_P(PolicyTest, ResultFormatKeysAndReports) {
  const PolicyRow& row = GetParam();
  hbtest::TempDir dir;
  std::string path = dir.File("store");
  if (row.found != 0) MakeStore(path, row.found);
  pkvtest::RecordingListener listener;
  std::unique_ptr<PKV> store = PKV::Create(path, Config(row.strategy, row.target));
  EXPECT_EQ(store->GetFormatVersion(), row.format);
  EXPECT_EQ(Kept(*store), row.kept);
  std::vector<std::string> messages;
  for (const pkvtest::Report& report : listener.reports) messages.push_back(report.info.message);
  EXPECT_EQ(messages, row.reports);
  store.reset();
  EXPECT_EQ(ReadStoredVersion(PKV::GetKeyFilePath(path)), row.disk_version);
  EXPECT_FALSE(util::file::IsFileExist(path + ".tmp.pk"));
  EXPECT_FALSE(util::file::IsFileExist(path + ".tmp.pv"));
}

std::string Clear(int target, int found) {
  return "incompatiable version: expected version " + std::to_string(target) + ", actual version " +
         std::to_string(found);
}

std::string Downgrade(int found, int target) {
  return "unsupported version downgrade: from version " + std::to_string(found) + " to " +
         std::to_string(target);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PolicyTest,
    ::testing::Values(
        // strategy 0: clear
        PolicyRow{0, 0, 1, 1, false, 1, {}}, PolicyRow{0, 0, 2, 2, false, 2, {}},
        PolicyRow{0, 1, 1, 1, true, 1, {}}, PolicyRow{0, 1, 2, 2, false, 2, {Clear(2, 1)}},
        PolicyRow{0, 2, 1, 1, false, 1, {Clear(1, 2)}}, PolicyRow{0, 2, 2, 2, true, 2, {}},
        PolicyRow{0, 3, 1, 1, false, 1, {Clear(1, 3)}},
        PolicyRow{0, 3, 2, 2, false, 2, {Clear(2, 3)}},
        // strategy 1: keep
        PolicyRow{1, 0, 1, 1, false, 1, {}}, PolicyRow{1, 0, 2, 2, false, 2, {}},
        PolicyRow{1, 1, 1, 1, true, 1, {}}, PolicyRow{1, 1, 2, 1, true, 1, {}},
        PolicyRow{1, 2, 1, 2, true, 2, {}}, PolicyRow{1, 2, 2, 2, true, 2, {}},
        PolicyRow{1, 3, 1, 0, false, 3, {"unexpected version 3"}},
        PolicyRow{1, 3, 2, 0, false, 3, {"unexpected version 3"}},
        // strategy 2: migrate
        PolicyRow{2, 0, 1, 1, false, 1, {}}, PolicyRow{2, 0, 2, 2, false, 2, {}},
        PolicyRow{2, 1, 1, 1, true, 1, {}}, PolicyRow{2, 1, 2, 2, true, 2, {}},
        PolicyRow{2, 2, 1, 2, true, 2, {Downgrade(2, 1)}}, PolicyRow{2, 2, 2, 2, true, 2, {}},
        PolicyRow{2, 3, 1, 0, false, 3, {Downgrade(3, 1), "unexpected version 3"}},
        PolicyRow{2, 3, 2, 0, false, 3, {Downgrade(3, 2), "unexpected version 3"}}),
    Name);

TEST(PolicyConfigTest, FactoriesAndTheLatestConfig) {
  EXPECT_EQ(PKVVersionConfig::ClearIncompatibleVersionData(1).compatibility_strategy(),
            kClearIncompatibleVersionData);
  EXPECT_EQ(PKVVersionConfig::AutoMigrateDataToVersion(2).target_version(), 2);
  const PKVVersionConfig& latest = PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile();
  EXPECT_EQ(&latest, &PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  EXPECT_EQ(latest.target_version(), 2);
  EXPECT_EQ(latest.compatibility_strategy(), kKeepOldVersion);
}

TEST(PolicyConfigTest, LatestConfigKeepsFormatOneAndMakesNewStoresFormatTwo) {
  hbtest::TempDir dir;
  MakeStore(dir.File("old"), 1);
  const PKVVersionConfig& latest = PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile();
  EXPECT_EQ(PKV::Create(dir.File("old"), latest)->GetFormatVersion(), 1);
  EXPECT_EQ(PKV::Create(dir.File("new"), latest)->GetFormatVersion(), 2);
}

TEST(PolicyConfigTest, SecondStoreOnHeldFilesHasNoFormat) {
  hbtest::TempDir dir;
  std::unique_ptr<PKV> first =
      PKV::Create(dir.File("s"), PKVVersionConfig::ClearIncompatibleVersionData(2));
  std::unique_ptr<PKV> second =
      PKV::Create(dir.File("s"), PKVVersionConfig::ClearIncompatibleVersionData(2));
  EXPECT_EQ(first->GetFormatVersion(), 2);
  EXPECT_EQ(second->GetFormatVersion(), 0);
  second->SetInt32("x", 1);
  EXPECT_EQ(second->GetInt32("x", 9), 9);
  EXPECT_EQ(second->GetStats().key_file_size, 0u);
}

}  // namespace
}  // namespace base::pkv
