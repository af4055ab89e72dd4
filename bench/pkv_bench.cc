// The key-value store (both formats) beside LMDB (memory-mapped, no syncs),
// SQLite (a WITHOUT ROWID table, WAL, synchronous off) and, as the upper
// bound, std::unordered_map: set and get of int64 and 100-byte strings
// (hits and misses), the open of a store of 10^5 keys, and bytes on disk.
// Every persistent engine makes each set visible on its own (one
// transaction per set) and reads the latest data on each get.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>

#if defined(HB_BENCH_HAVE_LMDB)
#include <lmdb.h>
#endif

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/pkv/pkv.h"
#include "tests/support/temp_dir.h"

namespace {

// The set and get benchmarks cycle through the first 10000 entries of Keys(); the open benchmark
// uses all 100000.
constexpr int kWorkingKeys = 10000;
constexpr int kOpenKeys = 100000;
constexpr size_t kStringSize = 100;

std::string Key(int i) {
  char buffer[24];
  // Zero padding gives the keys one length and makes byte order match number order: 7 becomes
  // key00000007.
  std::snprintf(buffer, sizeof(buffer), "key%08d", i);
  return buffer;
}

std::string MissKey(int i) {
  char buffer[24];
  // The different prefix means no stored key can match. It sorts after "key", so in an engine
  // ordered by bytes a miss lands past the last entry.
  std::snprintf(buffer, sizeof(buffer), "miss%08d", i);
  return buffer;
}

const std::vector<std::string>& Keys() {
  // Built on first use, which the fill before each timed loop triggers, so formatting keys is not
  // part of the measurement.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kOpenKeys; ++i) all.push_back(Key(i));
    return all;
  }();
  return keys;
}

const std::vector<std::string>& MissKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (int i = 0; i < kWorkingKeys; ++i) all.push_back(MissKey(i));
    return all;
  }();
  return keys;
}

// The letter repeats every 26 values: Text(27) is 100 times 'b'.
std::string Text(int i) { return std::string(kStringSize, static_cast<char>('a' + i % 26)); }

// A fresh directory removed with everything in it.
class ScratchDir {
 public:
  const std::string& path() const { return dir_.path(); }

  // Logical and allocated bytes of every file in it.
  void DiskBytes(double* logical, double* allocated) const {
    *logical = 0;
    *allocated = 0;
    // Looks at the top level of the directory; files in subdirectories would not be counted.
    for (const auto& entry : std::filesystem::directory_iterator(path())) {
      struct stat info {};
      // A file that cannot be examined is left out of both sums. In the sums, st_blocks counts
      // units of 512 bytes whatever the file system's block size, so a sparse file shows more
      // logical than allocated bytes.
      if (stat(entry.path().c_str(), &info) != 0) continue;
      *logical += static_cast<double>(info.st_size);
      *allocated += static_cast<double>(info.st_blocks) * 512;
    }
  }

 private:
  hbtest::TempDir dir_{"hb_pkv_bench"};
};

// ---- engines ----

template <int kVersion>
class PkvEngine {
 public:
  // The path has to be set before Open uses it. The template argument is the one difference
  // between Pkv1 and Pkv2.
  explicit PkvEngine(const std::string& dir) : path_(dir + "/store") { Open(); }
  void Open() {
    store_ = base::pkv::PKV::Create(
        path_, base::pkv::PKVVersionConfig::ClearIncompatibleVersionData(kVersion));
  }
  void Close() { store_.reset(); }
  void SetInt(const std::string& key, int64_t value) { store_->SetInt64(key, value); }
  bool GetInt(const std::string& key, int64_t* value) {
    *value = store_->GetInt64(key, INT64_MIN);
    // The default value doubles as the sign of a miss, so a stored INT64_MIN would read as absent.
    // The benchmarks store numbers from 0 up.
    return *value != INT64_MIN;
  }
  void SetText(const std::string& key, const std::string& value) {
    store_->SetString(key, value, base::pkv::kStringAuto);
  }
  bool GetText(const std::string& key, std::string* value) {
    *value = store_->GetString(key, std::string());
    // An empty string counts as a miss in the same way; the stored texts have 100 bytes.
    return !value->empty();
  }

 private:
  std::string path_;
  std::unique_ptr<base::pkv::PKV> store_;
};

class SqliteEngine {
 public:
  explicit SqliteEngine(const std::string& dir) : path_(dir + "/kv.db") {
    Open();
    // The table is created once here and not in Open, as a reopened file already has it.
    Exec("CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v) WITHOUT ROWID");
  }
  ~SqliteEngine() { Close(); }
  void Open() {
    sqlite3_open(path_.c_str(), &db_);
    Exec("PRAGMA journal_mode=WAL");
    // The synchronous setting belongs to the connection and is lost on close, so each Open sets it
    // again. The WAL mode is kept in the file.
    Exec("PRAGMA synchronous=OFF");
  }
  void Close() {
    // Statements go first, because sqlite3_close refuses to close a connection that still has any.
    sqlite3_finalize(put_);
    sqlite3_finalize(get_);
    // Null pointers make Prepare compile again for the next connection, and turn a second Close,
    // from the destructor, into a no-op.
    put_ = get_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
  }
  void SetInt(const std::string& key, int64_t value) {
    Prepare();
    BindKey(put_, key);
    sqlite3_bind_int64(put_, 2, value);
    Step(put_);
  }
  bool GetInt(const std::string& key, int64_t* value) {
    Prepare();
    BindKey(get_, key);
    bool found = sqlite3_step(get_) == SQLITE_ROW;
    // The column has to be read before the reset, which invalidates the row. On a miss *value is
    // left as it was.
    if (found) *value = sqlite3_column_int64(get_, 0);
    sqlite3_reset(get_);
    return found;
  }
  void SetText(const std::string& key, const std::string& value) {
    Prepare();
    BindKey(put_, key);
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. That holds because the
    // string outlives the step in this same call, and each later call binds again before stepping.
    sqlite3_bind_text(put_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    Step(put_);
  }
  bool GetText(const std::string& key, std::string* value) {
    Prepare();
    BindKey(get_, key);
    bool found = sqlite3_step(get_) == SQLITE_ROW;
    if (found) {
      value->assign(reinterpret_cast<const char*>(sqlite3_column_text(get_, 0)),
                    static_cast<size_t>(sqlite3_column_bytes(get_, 0)));
    }
    // Ends the read, so the next lookup sees newer data and no open reader holds back a
    // checkpoint.
    sqlite3_reset(get_);
    return found;
  }
  // Folds the write-ahead log into the database file.
  void Checkpoint() { Exec("PRAGMA wal_checkpoint(TRUNCATE)"); }
  // Groups the sets up to Commit into one transaction; outside such a pair each set commits by
  // itself.
  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }

 private:
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  void Prepare() {
    // Both statements are made together, so put_ stands for the pair. This waits for the first use
    // because the constructor creates the table after Open, and compiling against a missing table
    // fails. After a reopen, the cost falls on the first read.
    if (put_ == nullptr) {
      sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO kv(k, v) VALUES(?, ?)", -1, &put_, nullptr);
      sqlite3_prepare_v2(db_, "SELECT v FROM kv WHERE k = ?", -1, &get_, nullptr);
    }
  }
  static void BindKey(sqlite3_stmt* statement, const std::string& key) {
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  }
  static void Step(sqlite3_stmt* statement) {
    sqlite3_step(statement);
    // A statement that has been stepped must be reset before it accepts new bindings.
    sqlite3_reset(statement);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
};

#if defined(HB_BENCH_HAVE_LMDB)
class LmdbEngine {
 public:
  explicit LmdbEngine(const std::string& dir) : dir_(dir) { Open(); }
  ~LmdbEngine() { Close(); }
  void Open() {
    mdb_env_create(&env_);
    // The map size of 1 GiB is the most the database can grow to, and it is set before the
    // environment is opened.
    mdb_env_set_mapsize(env_, size_t{1} << 30);
    mdb_env_open(env_, dir_.c_str(), MDB_WRITEMAP | MDB_NOSYNC | MDB_NOMETASYNC | MDB_MAPASYNC,
                 0600);
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env_, nullptr, 0, &txn);
    // The handle is opened in a write transaction and stays usable by later transactions once that
    // one commits.
    mdb_dbi_open(txn, nullptr, 0, &dbi_);
    mdb_txn_commit(txn);
    mdb_txn_begin(env_, nullptr, MDB_RDONLY, &reader_);
    // Resetting at once gives up the snapshot but keeps the transaction object, so a lookup can
    // renew it more cheaply than beginning a new one.
    mdb_txn_reset(reader_);
  }
  void Close() {
    // Makes the destructor harmless after an explicit Close. The reader is ended before the
    // environment it belongs to.
    if (env_ == nullptr) return;
    mdb_txn_abort(reader_);
    mdb_env_close(env_);
    env_ = nullptr;
  }
  void SetInt(const std::string& key, int64_t value) { Put(key, &value, sizeof(value)); }
  bool GetInt(const std::string& key, int64_t* value) {
    MDB_val found;
    // A value of another size, such as a 100-byte text, counts as a miss for an integer read.
    bool hit = Get(key, &found) && found.mv_size == sizeof(*value);
    // The data points into the memory map and may not be aligned for an int64_t, hence the copy by
    // bytes.
    if (hit) std::memcpy(value, found.mv_data, sizeof(*value));
    mdb_txn_reset(reader_);
    return hit;
  }
  void SetText(const std::string& key, const std::string& value) {
    Put(key, value.data(), value.size());
  }
  bool GetText(const std::string& key, std::string* value) {
    MDB_val found;
    bool hit = Get(key, &found);
    if (hit) value->assign(static_cast<const char*>(found.mv_data), found.mv_size);
    // After this the pointer in found may no longer be used, so the copy comes first. It runs on a
    // miss too, since Get renews the reader either way and needs it reset beforehand.
    mdb_txn_reset(reader_);
    return hit;
  }

 private:
  void Put(const std::string& key, const void* data, size_t size) {
    MDB_txn* txn = nullptr;
    mdb_txn_begin(env_, nullptr, 0, &txn);
    // MDB_val has no const pointers, so the casts are needed to pass input; with no flags, mdb_put
    // copies key and value into the database.
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    MDB_val v{size, const_cast<void*>(data)};
    mdb_put(txn, dbi_, &k, &v, 0);
    mdb_txn_commit(txn);
  }
  // A read transaction renewed for each lookup, so it sees the latest sets.
  bool Get(const std::string& key, MDB_val* found) {
    mdb_txn_renew(reader_);
    MDB_val k{key.size(), const_cast<char*>(key.data())};
    return mdb_get(reader_, dbi_, &k, found) == 0;
  }

  std::string dir_;
  MDB_env* env_ = nullptr;
  MDB_dbi dbi_ = 0;
  MDB_txn* reader_ = nullptr;
};
#endif

// Ignores the directory and has no Open or Close, so it can't be used with BM_Open100kKeys.
// Integers and texts sit in separate maps, so one key could hold both, unlike in the SQLite and
// LMDB engines, where the later set replaces the earlier.
class MapEngine {
 public:
  explicit MapEngine(const std::string&) {}
  void SetInt(const std::string& key, int64_t value) { ints_[key] = value; }
  bool GetInt(const std::string& key, int64_t* value) {
    auto it = ints_.find(key);
    if (it == ints_.end()) return false;
    *value = it->second;
    return true;
  }
  void SetText(const std::string& key, const std::string& value) { texts_[key] = value; }
  bool GetText(const std::string& key, std::string* value) {
    auto it = texts_.find(key);
    if (it == texts_.end()) return false;
    *value = it->second;
    return true;
  }

 private:
  std::unordered_map<std::string, int64_t> ints_;
  std::unordered_map<std::string, std::string> texts_;
};

// ---- benchmarks ----

template <typename Engine>
void FillInts(Engine& engine, int count) {
  for (int i = 0; i < count; ++i) engine.SetInt(Keys()[i], i);
}

template <typename Engine>
void FillTexts(Engine& engine, int count) {
  for (int i = 0; i < count; ++i) engine.SetText(Keys()[i], Text(i));
}

enum Lookup { kHit, kMiss };

const std::vector<std::string>& LookupKeys(Lookup lookup) {
  // The two lists differ in length, 100000 against 10000, so callers keep their index below
  // kWorkingKeys.
  return lookup == kHit ? Keys() : MissKeys();
}

template <typename Engine>
void BM_SetInt64(benchmark::State& state) {
  ScratchDir dir;
  Engine engine(dir.path());
  FillInts(engine, kWorkingKeys);
  int64_t i = 0;
  for (auto _ : state) {
    // Overwrites keys that already exist, so the number of keys stays at 10000. The value changes
    // on each lap: key 0 receives 0, then 10000, then 20000.
    engine.SetInt(Keys()[i % kWorkingKeys], i);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Engine, Lookup kLookup>
void BM_GetInt64(benchmark::State& state) {
  ScratchDir dir;
  Engine engine(dir.path());
  FillInts(engine, kWorkingKeys);
  const std::vector<std::string>& keys = LookupKeys(kLookup);
  int64_t value = 0;
  int i = 0;
  for (auto _ : state) {
    bool hit = engine.GetInt(keys[i++ % kWorkingKeys], &value);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename Engine>
void BM_SetString100(benchmark::State& state) {
  ScratchDir dir;
  Engine engine(dir.path());
  FillTexts(engine, kWorkingKeys);
  std::vector<std::string> texts;
  // The texts are made ahead so that building them is not timed.
  for (int v = 0; v < 26; ++v) texts.push_back(Text(v));
  int i = 0;
  for (auto _ : state) {
    // 10000 is not a multiple of 26, so a key gets a different text on the next lap: key 0 gets
    // 'a' first and, at i = 10000, 'q'.
    engine.SetText(Keys()[i % kWorkingKeys], texts[static_cast<size_t>(i % 26)]);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kStringSize));
}

template <typename Engine, Lookup kLookup>
void BM_GetString100(benchmark::State& state) {
  ScratchDir dir;
  Engine engine(dir.path());
  FillTexts(engine, kWorkingKeys);
  const std::vector<std::string>& keys = LookupKeys(kLookup);
  // One string serves all iterations, so an engine that assigns into it can reuse its capacity.
  std::string value;
  int i = 0;
  for (auto _ : state) {
    bool hit = engine.GetText(keys[i++ % kWorkingKeys], &value);
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(value.data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Half int64, half 100-byte strings, written in one batch where the engine
// has batches (SQLite), then the open and the first read of a key are timed.
template <typename Engine>
void FillOpenStore(Engine& engine) {
  for (int i = 0; i < kOpenKeys; ++i) {
    // Even indexes hold integers and odd ones texts, 50000 of each.
    if (i % 2 == 0) {
      engine.SetInt(Keys()[i], i);
    } else {
      engine.SetText(Keys()[i], Text(i));
    }
  }
}

template <typename Engine>
void BM_Open100kKeys(benchmark::State& state) {
  ScratchDir dir;
  {
    // This scope destroys the filling engine before a second one opens the same store.
    Engine engine(dir.path());
    // Begin, Commit and Checkpoint exist in SqliteEngine alone; if constexpr drops this branch for
    // the others, which would not compile with it.
    if constexpr (std::is_same_v<Engine, SqliteEngine>) {
      engine.Begin();
      FillOpenStore(engine);
      engine.Commit();
      // Comes after the commit, as a checkpoint can't run inside a write transaction. It moves the
      // data into the main file, so the opens do not start from a large log and the sizes do not
      // count the data twice.
      engine.Checkpoint();
    } else {
      FillOpenStore(engine);
    }
  }
  Engine engine(dir.path());
  int64_t value = 0;
  for (auto _ : state) {
    // Closing the previous store is part of the timed iteration as well.
    engine.Close();
    engine.Open();
    // Index 50000 is even, so it holds an integer and the lookup is a hit. Changing it to an odd
    // index would read a text.
    bool hit = engine.GetInt(Keys()[kOpenKeys / 2], &value);
    benchmark::DoNotOptimize(hit);
  }
  double logical = 0;
  double allocated = 0;
  // Measured while the engine is open, so files it keeps beside the main one are included.
  dir.DiskBytes(&logical, &allocated);
  state.counters["file_bytes"] = logical;
  state.counters["disk_bytes"] = allocated;
}

// Registers six benchmarks for an engine. The last line has no semicolon, so the place of use
// supplies it.
#define HB_PKV_BENCH_ALL(engine)                     \
  BENCHMARK_TEMPLATE(BM_SetInt64, engine);           \
  BENCHMARK_TEMPLATE(BM_GetInt64, engine, kHit);     \
  BENCHMARK_TEMPLATE(BM_GetInt64, engine, kMiss);    \
  BENCHMARK_TEMPLATE(BM_SetString100, engine);       \
  BENCHMARK_TEMPLATE(BM_GetString100, engine, kHit); \
  BENCHMARK_TEMPLATE(BM_GetString100, engine, kMiss)

using Pkv1 = PkvEngine<1>;
using Pkv2 = PkvEngine<2>;

HB_PKV_BENCH_ALL(Pkv2);
HB_PKV_BENCH_ALL(Pkv1);
#if defined(HB_BENCH_HAVE_LMDB)
HB_PKV_BENCH_ALL(LmdbEngine);
#endif
HB_PKV_BENCH_ALL(SqliteEngine);
HB_PKV_BENCH_ALL(MapEngine);

BENCHMARK_TEMPLATE(BM_Open100kKeys, Pkv2)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Open100kKeys, Pkv1)->Unit(benchmark::kMicrosecond);
#if defined(HB_BENCH_HAVE_LMDB)
BENCHMARK_TEMPLATE(BM_Open100kKeys, LmdbEngine)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK_TEMPLATE(BM_Open100kKeys, SqliteEngine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
