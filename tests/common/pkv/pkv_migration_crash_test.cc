// A migration killed with SIGKILL at each of its steps: whatever the next
// open's config, every key of the format-1 store is still there and no
// temporary file is left. The store is made and migrated in a forked child
// (the parent has no threads when it forks); the child kills itself from
// the migration's step hook.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/pkv/pkv.h"
#include "common/pkv/pkv_migration.h"
#include "common/utils/file_util.h"
#include "tests/common/pkv/pkv_crash_support.h"
#include "tests/support/temp_dir.h"

namespace base::pkv {
namespace {

constexpr int kKeys = 200;

void Fill(PKV& store) {
  for (int i = 0; i < kKeys; ++i) {
    std::string key = "key" + std::to_string(i);
    if (i % 3 == 0) store.SetBool(key, i % 2 == 0);
    if (i % 3 == 1) store.SetInt64(key, -i * 100003LL);
    if (i % 3 == 2)
      store.SetString(key, std::string(static_cast<size_t>(i % 90), 's'), kStringAuto);
  }
}

int CountWrong(PKV& store) {
  int wrong = 0;
  for (int i = 0; i < kKeys; ++i) {
    std::string key = "key" + std::to_string(i);
    bool ok = true;
    if (i % 3 == 0) ok = store.GetBool(key, i % 2 != 0) == (i % 2 == 0);
    if (i % 3 == 1) ok = store.GetInt64(key, 1) == -i * 100003LL;
    if (i % 3 == 2) ok = store.GetString(key, "?") == std::string(static_cast<size_t>(i % 90), 's');
    if (!ok) {
      std::fprintf(stderr, "%s lost\n", key.c_str());
      ++wrong;
    }
  }
  return wrong;
}

struct KillRow {
  const char* what;
  MigrationStep step;
  bool reopen_migrating;  // the next open migrates again; otherwise keeps
  int format_after;
};

std::string Name(const ::testing::TestParamInfo<KillRow>& info) { return info.param.what; }

class MigrationKillTest : public ::testing::TestWithParam<KillRow> {
 protected:
  [[noreturn]] void MigrateAndDie(MigrationStep step) {
    {
      std::unique_ptr<PKV> store =
          PKV::Create(path_, PKVVersionConfig::ClearIncompatibleVersionData(1));
      Fill(*store);
    }
    SetMigrationStepHookForTesting([step](MigrationStep now) {
      if (now == step) raise(SIGKILL);
    });
    PKV::Create(path_, PKVVersionConfig::AutoMigrateDataToVersion(2));
    _exit(3);  // the step never came
  }

  // Exit code: 0 when every key holds, the format is right and no temporary
  // file is left.
  [[noreturn]] void Reopen(const KillRow& row) {
    std::unique_ptr<PKV> store =
        PKV::Create(path_, row.reopen_migrating
                               ? PKVVersionConfig::AutoMigrateDataToVersion(2)
                               : PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
    int code = CountWrong(*store);
    if (store->GetFormatVersion() != row.format_after) code += 100;
    if (store->GetKeyCount() != kKeys) code += 50;
    store.reset();
    if (util::file::IsFileExist(path_ + ".tmp.pk") || util::file::IsFileExist(path_ + ".tmp.pv")) {
      code += 200;
    }
    _exit(code > 250 ? 250 : code);
  }

  hbtest::TempDir dir_;
  std::string path_ = dir_.File("store");
};

TEST_P(MigrationKillTest, NoKeyIsLost) {
  const KillRow& row = GetParam();
  pid_t migrator = fork();
  if (migrator == 0) MigrateAndDie(row.step);
  ASSERT_EQ(pkvtest::WaitExitCode(migrator), 1000 + SIGKILL);
  pid_t verifier = fork();
  if (verifier == 0) Reopen(row);
  EXPECT_EQ(pkvtest::WaitExitCode(verifier), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MigrationKillTest,
    ::testing::Values(
        KillRow{"between_temporary_files_keep", MigrationStep::kTemporaryKeyFileCreated, false, 1},
        KillRow{"between_temporary_files_migrate", MigrationStep::kTemporaryKeyFileCreated, true,
                2},
        KillRow{"temporary_pair_empty_keep", MigrationStep::kTemporaryPairCreated, false, 1},
        KillRow{"copied_not_flushed_keep", MigrationStep::kDataCopied, false, 1},
        KillRow{"flushed_keep", MigrationStep::kTemporaryPairFlushed, false, 1},
        KillRow{"flushed_migrate", MigrationStep::kTemporaryPairFlushed, true, 2},
        KillRow{"between_renames_keep", MigrationStep::kValueFileRenamed, false, 2},
        KillRow{"between_renames_migrate", MigrationStep::kValueFileRenamed, true, 2},
        KillRow{"after_renames_keep", MigrationStep::kKeyFileRenamed, false, 2},
        KillRow{"after_renames_migrate", MigrationStep::kKeyFileRenamed, true, 2}),
    Name);

}  // namespace
}  // namespace base::pkv
