#ifndef FUZZ_PKV_FUZZ_SUPPORT_H_
#define FUZZ_PKV_FUZZ_SUPPORT_H_

// The input layout shared by the store fuzzers: a flags byte, a 16-bit
// little-endian length of the key file's data region, that region, then the
// value file's data region. With bit 0 of the flags clear each region gets a
// valid metadata block of the format's version in front of it, so the
// records themselves are what is fuzzed; with it set the bytes are the whole
// file. The store is opened, exercised and opened again.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/pkv/pkv.h"
#include "common/pkv/pkv_metadata.h"
#include "tests/support/temp_dir.h"

namespace pkvfuzz {

inline const std::string& StorePath() {
  static const hbtest::TempDir dir("pkv-fuzz");
  static const std::string path = dir.File("store");
  return path;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size, bool raw,
                      uint32_t version) {
  std::string bytes;
  if (!raw) {
    std::vector<uint8_t> block = base::pkv::metadata::Build(
        version, static_cast<uint32_t>(base::pkv::metadata::kDataOffset + size),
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

inline void RunInput(const uint8_t* data, size_t size, int version,
                     void (*exercise)(base::pkv::PKV& store)) {
  if (size < 3) return;
  bool raw = (data[0] & 1) != 0;
  size_t key_size = static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8);
  data += 3;
  size -= 3;
  if (key_size > size) key_size = size;
  const std::string& path = StorePath();
  auto file_version = static_cast<uint32_t>(version);
  WriteFile(base::pkv::PKV::GetKeyFilePath(path), data, key_size, raw, file_version);
  WriteFile(base::pkv::PKV::GetValueFilePath(path), data + key_size, size - key_size, raw,
            file_version);
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<base::pkv::PKV> store = base::pkv::PKV::Create(
        path, base::pkv::PKVVersionConfig::KeepOldVersionAndUseNewVersionForNewFile(version));
    exercise(*store);
  }
}

}  // namespace pkvfuzz

#endif  // FUZZ_PKV_FUZZ_SUPPORT_H_
