// Opens a format-1 store whose two files come from the input and runs every
// operation on it, then reopens it: no input may crash, hang or read outside
// the files.
//
// Input: a flags byte, a 16-bit little-endian length of the key file's data
// region, that region, then the value file's data region. With bit 0 of the
// flags clear each region gets a valid metadata block in front of it, so the
// records themselves are what is fuzzed; with it set the bytes are the whole
// file.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "common/pkv/pkv_metadata.h"

namespace {

const std::string& StorePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/pkv1-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return std::string(dir != nullptr ? dir : "/tmp") + "/store";
  }();
  return path;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size, bool raw) {
  std::string bytes;
  if (!raw) {
    std::vector<uint8_t> block = base::pkv::metadata::Build(
        1, static_cast<uint32_t>(base::pkv::metadata::kDataOffset + size),
        base::pkv::metadata::kDataOffset);
    bytes.assign(reinterpret_cast<const char*>(block.data()), block.size());
    bytes.resize(base::pkv::metadata::kDataOffset, '\0');
  }
  bytes.append(reinterpret_cast<const char*>(data), size);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void Exercise(base::pkv::PKV& store) {
  std::vector<std::string> keys = store.GetAllKeys();
  keys.push_back("absent");
  for (const std::string& key : keys) {
    store.GetType(key);
    store.GetString(key, "");
    store.GetInt64(key, 0);
    store.GetBool(key, false);
    store.GetInt32(key, 0);
    store.Contains(key);
  }
  store.GetStats();
  size_t n = 0;
  for (const std::string& key : keys) {
    switch (n++ % 3) {
      case 0: store.SetInt64(key, static_cast<int64_t>(n) * 100003); break;
      case 1: store.SetBool(key, true); break;
      default: store.SetString(key, std::string(n % 90, 's'), base::pkv::kStringAuto); break;
    }
  }
  store.SetString("fresh", "value", base::pkv::kString32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  bool raw = (data[0] & 1) != 0;
  size_t key_size = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
  data += 3;
  size -= 3;
  if (key_size > size) key_size = size;
  const std::string& path = StorePath();
  WriteFile(base::pkv::PKV::GetKeyFilePath(path), data, key_size, raw);
  WriteFile(base::pkv::PKV::GetValueFilePath(path), data + key_size, size - key_size, raw);
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<base::pkv::PKV> store = base::pkv::PKV::Create(
        path, base::pkv::PKVVersionConfig::KeepOldVersionAndUseNewVersionForNewFile(1));
    Exercise(*store);
  }
  return 0;
}
