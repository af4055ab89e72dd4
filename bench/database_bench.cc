// The database layer beside the engine's C interface, in one run: 100,000
// inserts in one transaction through one reused statement, and a scan of
// 100,000 rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/database/sqlite_database.h"

namespace {

// Compares the database wrapper with direct SQLite calls on the same two jobs, inserting 100,000
// rows and reading them all back. Both sides share the SQL text, row contents and table layout, so
// the difference between a pair is the wrapper's cost. Insert benchmarks rebuild their table
// outside the timed part of each iteration, while scans share one file that is built once. Each
// file is removed only after its connections are closed.
constexpr int kRows = 100000;
constexpr char kInsertSql[] = "INSERT INTO t (id, v, s) VALUES (?, ?, ?);";
constexpr char kScanSql[] = "SELECT id, v, s FROM t;";

std::string BenchPath(const char* name) {
  // The process id keeps simultaneous runs apart, and the name keeps the benchmarks of one run
  // apart.
  return (std::filesystem::temp_directory_path() /
          ("hb_database_bench_" + std::to_string(::getpid()) + "_" + name + ".db"))
      .string();
}

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void RecreateTable(sqlite3* db) {
  // IF EXISTS lets the same call serve a new file and one filled by the previous iteration. The
  // table has no declared key or index, so inserts pay for no extra index.
  Exec(db, "DROP TABLE IF EXISTS t;");
  Exec(db, "CREATE TABLE t (id INTEGER, v INTEGER, s TEXT);");
}

const std::string kText = "a value of some thirty bytes..";

void InsertRowsRaw(sqlite3* db) {
  // Without an explicit transaction SQLite would commit each insert separately, and the commits
  // would dominate the time.
  Exec(db, "begin transaction;");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsertSql, -1, &insert, nullptr);
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_int64(insert, 1, i);
    sqlite3_bind_int64(insert, 2, i * 7);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text. Parameters count from 1,
    // whereas the result columns in the scans count from 0.
    sqlite3_bind_text(insert, 3, kText.data(), static_cast<int>(kText.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "commit transaction;");
}

void InsertRowsWrapper(base::database::SQLiteDatabase& db) {
  db.BeginTransaction();
  auto insert = db.CreateStatement(kInsertSql);
  for (int i = 0; i < kRows; ++i) {
    insert->BindInt(1, i);
    insert->BindInt(2, i * 7);
    insert->BindText(3, kText);
    insert->Execute();
    insert->Reset();
  }
  db.CommitTransaction();
}

// Opens `path` fresh through the engine, for setup and the raw runs.
sqlite3* OpenRaw(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  return db;
}

void BM_InsertRaw(benchmark::State& state) {
  std::string path = BenchPath("insert_raw");
  sqlite3* db = OpenRaw(path);
  for (auto _ : state) {
    // Dropping 100,000 old rows is costly and is not part of the insert being measured.
    state.PauseTiming();
    RecreateTable(db);
    state.ResumeTiming();
    InsertRowsRaw(db);
  }
  sqlite3_close(db);
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertWrapper(benchmark::State& state) {
  std::string path = BenchPath("insert_wrapper");
  // A second connection to the same file does the table set-up. This works because neither side
  // holds a transaction open when the other writes: InsertRowsWrapper commits before it returns,
  // and its statement is gone by then.
  sqlite3* setup = OpenRaw(path);
  auto db = base::database::OpenOrCreateDatabase(path);
  for (auto _ : state) {
    state.PauseTiming();
    RecreateTable(setup);
    state.ResumeTiming();
    InsertRowsWrapper(*db);
  }
  db.reset();
  sqlite3_close(setup);
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// One shared file of 100,000 rows for both scans.
const std::string& ScanFile() {
  // Built on the first call, which both scans make before their timed loops. The writing
  // connection is closed before the path is handed out, so readers find all rows committed.
  static const std::string path = [] {
    std::string p = BenchPath("scan");
    sqlite3* db = OpenRaw(p);
    RecreateTable(db);
    InsertRowsRaw(db);
    sqlite3_close(db);
    return p;
  }();
  return path;
}

void BM_ScanRaw(benchmark::State& state) {
  sqlite3* db = OpenRaw(ScanFile());
  for (auto _ : state) {
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, kScanSql, -1, &scan, nullptr);
    // Needs 64 bits: the ids add up to 4,999,950,000 and v is seven times the id, so the total is
    // 39,999,600,000.
    int64_t sum = 0;
    size_t bytes = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      sum += sqlite3_column_int64(scan, 0) + sqlite3_column_int64(scan, 1);
      const unsigned char* text = sqlite3_column_text(scan, 2);
      // Copies the text to match the wrapper's GetString, and because SQLite's pointer is valid
      // only until the next step. At 30 bytes a row, bytes ends at 3,000,000.
      std::string s(reinterpret_cast<const char*>(text),
                    static_cast<size_t>(sqlite3_column_bytes(scan, 2)));
      bytes += s.size();
    }
    sqlite3_finalize(scan);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ScanWrapper(benchmark::State& state) {
  auto db = base::database::OpenOrCreateDatabase(ScanFile());
  for (auto _ : state) {
    // The handle from CreateStatement is a temporary that ends with this line, so the loop relies
    // on the cursor alone.
    auto cursor = db->CreateStatement(kScanSql)->Query();
    int64_t sum = 0;
    size_t bytes = 0;
    while (cursor->MoveToNext()) {
      sum += cursor->GetInt64(0) + cursor->GetInt64(1);
      bytes += cursor->GetString(2).size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// One iteration covers all 100,000 rows, hence milliseconds; MinTime repeats it for at least about
// two seconds.
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InsertWrapper)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanRaw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanWrapper)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after both scans have closed their connections; the static path ensures that this is the
  // file they read.
  std::filesystem::remove(ScanFile());
  return 0;
}
