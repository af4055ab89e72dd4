#ifndef COMMON_PKV_PKV_H_
#define COMMON_PKV_PKV_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/base_export.h"

// A typed key-value store kept in two memory-mapped files (the path followed
// by ".pk" for keys and ".pv" for values). Stores take no locks: one thread at
// a time may use a store object, and its callers serialise. A second store on
// the same path while another holds its files gets no files and answers every
// query with the defaults. Nothing here throws.
namespace base::pkv {

enum PKVValueType : int32_t {
  kPKVValueTypeNone = -1,
  kPKVValueTypeBool = 0,
  kPKVValueTypeInt32 = 1,
  kPKVValueTypeInt64 = 2,
  kPKVValueTypeFloat = 3,
  kPKVValueTypeDouble = 4,
  kPKVValueTypeUInt32 = 5,
  kPKVValueTypeUInt64 = 6,
  kPKVValueTypeString = 7,
};

// String size classes of format 1 (format 2 ignores them).
enum PKVStringSize : int {
  kString32 = 0,
  kString64 = 1,
  kString256 = 2,
  kString1024 = 3,
  kString2048 = 4,
  kStringAuto = 5,
};

struct HB_EXPORT PKVStats {
  uint64_t key_count = 0;
  uint64_t key_file_size = 0;
  uint64_t key_used_size = 0;
  uint64_t value_file_size = 0;
  uint64_t value_used_size = 0;
  uint64_t value_free_size = 0;
};

enum PKVVersionCompatibilityStrategy : int32_t {
  kClearIncompatibleVersionData = 0,
  kKeepOldVersion = 1,
  kAutoMigrateData = 2,
};

class HB_EXPORT PKVVersionConfig {
 public:
  static PKVVersionConfig ClearIncompatibleVersionData(int version);
  static PKVVersionConfig KeepOldVersionAndUseNewVersionForNewFile(int version);
  static PKVVersionConfig AutoMigrateDataToVersion(int version);
  // One process-wide config {2, keep}.
  static const PKVVersionConfig& KeepOldVersionAndUseLatestVersionForNewFile();

  int target_version() const { return target_version_; }
  PKVVersionCompatibilityStrategy compatibility_strategy() const { return strategy_; }

 private:
  PKVVersionConfig(int version, PKVVersionCompatibilityStrategy strategy)
      : target_version_(version), strategy_(strategy) {}

  int32_t target_version_;
  PKVVersionCompatibilityStrategy strategy_;
};

class PKV;

// One integrity failure of a store, as its level-1 log entry carries it.
struct HB_EXPORT FatalErrorInfo {
  std::string file;
  std::string function;
  int32_t line = 0;
  std::string message;
};

// Implemented by the host. Called synchronously on the thread that runs the
// store operation, in the middle of it. The library never deletes it.
class HB_EXPORT PKVFatalErrorListener {
 public:
  virtual ~PKVFatalErrorListener() = default;
  virtual void OnFatalError(PKV* store, const FatalErrorInfo& info) = 0;
};

class HB_EXPORT PKV {
 public:
  PKV() = default;
  virtual ~PKV() = default;
  PKV(const PKV&) = delete;
  PKV& operator=(const PKV&) = delete;

  virtual int32_t GetType(const std::string& key) = 0;
  virtual std::string GetString(const std::string& key, const std::string& default_value) = 0;
  virtual int64_t GetInt64(const std::string& key, int64_t default_value) = 0;
  virtual uint64_t GetUInt64(const std::string& key, uint64_t default_value) = 0;
  virtual int32_t GetInt32(const std::string& key, int32_t default_value) = 0;
  virtual uint32_t GetUInt32(const std::string& key, uint32_t default_value) = 0;
  virtual bool GetBool(const std::string& key, bool default_value) = 0;
  virtual double GetDouble(const std::string& key, double default_value) = 0;
  virtual float GetFloat(const std::string& key, float default_value) = 0;
  virtual void SetString(const std::string& key, const std::string& value, PKVStringSize size) = 0;
  virtual void SetInt64(const std::string& key, int64_t value) = 0;
  virtual void SetUInt64(const std::string& key, uint64_t value) = 0;
  virtual void SetInt32(const std::string& key, int32_t value) = 0;
  virtual void SetUInt32(const std::string& key, uint32_t value) = 0;
  virtual void SetBool(const std::string& key, bool value) = 0;
  virtual void SetDouble(const std::string& key, double value) = 0;
  virtual void SetFloat(const std::string& key, float value) = 0;
  virtual bool Contains(const std::string& key) = 0;
  virtual uint64_t GetKeyCount() = 0;
  virtual std::vector<std::string> GetAllKeys() = 0;
  virtual PKVStats GetStats() = 0;
  virtual int32_t GetFormatVersion() = 0;
  virtual const std::string& GetPath() = 0;

  // Opens or creates the store at `path` under the version policy. Never
  // empty: without usable files the store answers with the defaults.
  static std::unique_ptr<PKV> Create(const std::string& path, const PKVVersionConfig& config);
  // Copies every key of `from` into `to` with its type; with `overwrite`
  // false keys that `to` already holds are left alone. Keys whose type
  // cannot be read are reported and skipped.
  static void CopyData(PKV& from, PKV& to, bool overwrite);
  static std::string GetKeyFilePath(const std::string& path);
  static std::string GetValueFilePath(const std::string& path);
  // Replaces the process-wide listener; null removes it. Set it before
  // stores are used, from the thread that uses them.
  static void SetPKVFatalErrorListener(PKVFatalErrorListener* listener);
};

}  // namespace base::pkv

#endif  // COMMON_PKV_PKV_H_
