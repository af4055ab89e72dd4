#ifndef TESTS_COMMON_PKV_PKV_TEST_SUPPORT_H_
#define TESTS_COMMON_PKV_PKV_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "common/pkv/pkv_fatal_error.h"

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
  void ReportFatalError(const base::pkv::FatalErrorInfo& info) override {
    reports.push_back(info);
  }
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

// Lower-case hex bytes separated by spaces.
inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace pkvtest

#endif  // TESTS_COMMON_PKV_PKV_TEST_SUPPORT_H_
