#include "common/pkv/pkv_utils.h"

#include <algorithm>
#include <array>

#include "common/log/logging.h"
#include "common/pkv/pkv.h"
#include "common/utils/crypto_util.h"
#include "common/utils/file_util.h"

namespace base::pkv {

namespace {
constexpr std::array<uint64_t, 5> kStringCapacities = {32, 64, 256, 1024, 2048};
constexpr size_t kDamagedPrefixBytes = 8;
}  // namespace

uint64_t GetStringMaxSize(FatalErrorReporter* reporter, size_t length, int size) {
  if (size == kStringAuto) {
    for (uint64_t capacity : kStringCapacities) {
      if (capacity >= length) return capacity;
    }
    HB_PKV_FATAL(reporter) << "string size out of pkv1 string length limit 2048: " << length;
    return kStringCapacities.back();
  }
  if (size >= kString32 && size <= kString2048) return kStringCapacities[size];
  HB_PKV_FATAL(reporter) << "unexpected string size: " << size;
  return kStringCapacities.back();
}

std::string DamagedBytesPrefix(const uint8_t* data, size_t size) {
  return util::crypto::EncodeHex(data, std::min(size, kDamagedPrefixBytes));
}

bool RemoveFile(const std::string& path) {
  int result = util::file::RemoveFile(path);
  HB_LOG_INFO << "remove file " << path << ": " << result;
  return result == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  int result = util::file::RenameFile(from, to);
  HB_LOG_INFO << "rename file " << from << " to " << to << ": " << result;
  return result == 0;
}

}  // namespace base::pkv
