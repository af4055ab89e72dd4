#include "examples/session_store.h"

#include "common/database/sqlite_database.h"
#include "common/database/sqlite_open_helper.h"
#include "common/database/sqlite_statement.h"
#include "common/pkv/pkv.h"
#include "common/utils/time_util.h"

namespace example {
namespace {

constexpr char kRunsKey[] = "session.runs";
constexpr char kLastRunKey[] = "session.last_run_ms";
constexpr int kHistoryVersion = 1;

class HistoryOpener : public base::database::SQLiteOpenHelper {
 public:
  void OnCreate(std::shared_ptr<base::database::SQLiteDatabase> database) override {
    auto create = database->CreateStatement(
        "CREATE TABLE session_steps (run INTEGER NOT NULL, step INTEGER NOT NULL, "
        "title TEXT NOT NULL, ok INTEGER NOT NULL, ms INTEGER NOT NULL, detail TEXT);");
    if (create) create->Execute();
  }
  void OnOpen(std::shared_ptr<base::database::SQLiteDatabase>) override {}
  void OnClose(std::shared_ptr<base::database::SQLiteDatabase>) override {}
  void OnDowngrade(std::shared_ptr<base::database::SQLiteDatabase>, int, int) override {}
  void OnUpgrade(std::shared_ptr<base::database::SQLiteDatabase>, int, int) override {}
};

int64_t QueryCount(base::database::SQLiteDatabase& database, const std::string& sql) {
  auto statement = database.CreateStatement(sql);
  if (!statement) return -1;
  auto cursor = statement->Query();
  return cursor->MoveToNext() ? cursor->GetInt64(0) : -1;
}

}  // namespace

SessionStore::SessionStore() = default;

SessionStore::~SessionStore() { Close(); }

StepResult SessionStore::Open(const std::string& data_dir) {
  StepResult settings = OpenSettings(data_dir + "/settings");
  if (!settings.ok) return settings;
  StepResult history = OpenHistory(data_dir + "/history.db");
  if (!history.ok) return history;
  return StepResult::Ok(settings.detail + "; " + history.detail);
}

StepResult SessionStore::OpenSettings(const std::string& path) {
  settings_ = base::pkv::PKV::Create(
      path, base::pkv::PKVVersionConfig::KeepOldVersionAndUseLatestVersionForNewFile());
  const int64_t runs = settings_->GetInt64(kRunsKey, 0) + 1;
  const int64_t last_run = settings_->GetInt64(kLastRunKey, 0);
  settings_->SetInt64(kRunsKey, runs);
  settings_->SetInt64(kLastRunKey, static_cast<int64_t>(util::time::GetTimestampMsec()));
  if (settings_->GetInt64(kRunsKey, 0) != runs) {
    return StepResult::Failed("the key-value store " + path +
                              ".pk/.pv did not keep the run counter (in use by another host?)");
  }
  run_ = runs;
  std::string detail = "run " + std::to_string(runs) + " of this host (counter in " + path +
                       ".pk/.pv, format " + std::to_string(settings_->GetFormatVersion()) + ")";
  if (last_run > 0) {
    const int64_t ago = static_cast<int64_t>(util::time::GetTimestampMsec()) - last_run;
    detail += ", last run " + FormatDuration(ago) + " ago";
  }
  return StepResult::Ok(detail);
}

StepResult SessionStore::OpenHistory(const std::string& path) {
  HistoryOpener opener;
  if (!opener.OpenOrCreate(path, kHistoryVersion)) {
    return StepResult::Failed("cannot open the history database " + path);
  }
  history_ = opener.GetDatabase();
  insert_ = history_->CreateStatement(
      "INSERT INTO session_steps (run, step, title, ok, ms, detail) VALUES (?, ?, ?, ?, ?, ?);");
  const int64_t steps = QueryCount(*history_, "SELECT COUNT(*) FROM session_steps;");
  const int64_t runs = QueryCount(*history_, "SELECT COUNT(DISTINCT run) FROM session_steps;");
  if (!insert_ || steps < 0 || runs < 0) {
    return StepResult::Failed("the history database " + path + " has no usable step table");
  }
  return StepResult::Ok("history " + path + " holds " + std::to_string(steps) + " steps of " +
                        std::to_string(runs) + " earlier runs");
}

void SessionStore::RecordStep(const StepRecord& record) {
  if (!insert_) return;
  insert_->BindInt(1, run_);
  insert_->BindInt(2, record.number);
  insert_->BindText(3, record.title);
  insert_->BindBool(4, record.ok);
  insert_->BindInt(5, record.ms);
  insert_->BindText(6, record.detail);
  insert_->Execute();
  insert_->Reset();
}

void SessionStore::Close() {
  insert_.reset();
  history_.reset();
  settings_.reset();
}

}  // namespace example
