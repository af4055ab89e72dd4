#ifndef TESTS_COMMON_PKV_PKV_TEST_SUPPORT_H_
#define TESTS_COMMON_PKV_PKV_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "common/pkv/pkv_fatal_error.h"
#include "tests/support/temp_dir.h"

namespace pkvtest {

struct Report {
  base::pkv::PKV* store;
  base::pkv::FatalErrorInfo info;
};

// Installs itself as the process-wide listener while it lives.
class RecordingListener : public base::pkv::PKVFatalErrorListener {
 public:
  RecordingListener() { base::pkv::PKV::SetPKVFatalErrorListener(this); }
  ~RecordingListener() override { base::pkv::PKV::SetPKVFatalErrorListener(nullptr); }

  void OnFatalError(base::pkv::PKV* store, const base::pkv::FatalErrorInfo& info) override {
    reports.push_back({store, info});
  }

  // Reports whose message starts with `prefix`.
  size_t Count(const std::string& prefix) const {
    size_t count = 0;
    for (const Report& report : reports) {
      if (report.info.message.rfind(prefix, 0) == 0) ++count;
    }
    return count;
  }
  bool Has(const std::string& message) const {
    for (const Report& report : reports) {
      if (report.info.message == message) return true;
    }
    return false;
  }

  std::vector<Report> reports;
};

// Collects the reports of an internal reporter.
class RecordingReporter : public base::pkv::FatalErrorReporter {
 public:
  void ReportFatalError(const base::pkv::FatalErrorInfo& info) override { reports.push_back(info); }
  std::vector<base::pkv::FatalErrorInfo> reports;
};

class RecordingFileListener : public base::pkv::FatalErrorListener {
 public:
  void OnFatalError(const base::pkv::FatalErrorInfo& info) override { reports.push_back(info); }
  bool Starts(const std::string& prefix) const {
    for (const auto& info : reports) {
      if (info.message.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::vector<base::pkv::FatalErrorInfo> reports;
};

inline uint32_t ReadU32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

inline void WriteU32(std::string& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// Every query of the interface on each key, and the whole-store ones.
inline void RunEveryOperation(base::pkv::PKV& store, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    store.GetType(key);
    store.GetString(key, "");
    store.GetInt64(key, 0);
    store.GetUInt64(key, 0);
    store.GetInt32(key, 0);
    store.GetUInt32(key, 0);
    store.GetBool(key, false);
    store.GetDouble(key, 0);
    store.GetFloat(key, 0);
    store.Contains(key);
  }
  store.GetKeyCount();
  store.GetAllKeys();
  store.GetStats();
}

// Writes the store at `path` with one byte of one of its files (`keys` or
// `values`, the original bytes) flipped by `mask`, for each position below
// `end` in turn, and calls `check` with the position; stops at a failure.
inline void SweepFlips(const std::string& path, bool in_key_file, const std::string& keys,
                       const std::string& values, size_t end, uint8_t mask,
                       const std::function<void(size_t)>& check) {
  const std::string& target = in_key_file ? keys : values;
  for (size_t position = 0; position < end && position < target.size(); ++position) {
    std::string flipped = target;
    flipped[position] = static_cast<char>(flipped[position] ^ mask);
    hbtest::WriteFile(base::pkv::PKV::GetKeyFilePath(path), in_key_file ? flipped : keys);
    hbtest::WriteFile(base::pkv::PKV::GetValueFilePath(path), in_key_file ? values : flipped);
    check(position);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace pkvtest

#endif  // TESTS_COMMON_PKV_PKV_TEST_SUPPORT_H_
