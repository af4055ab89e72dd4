#ifndef COMMON_PKV_PKV_METADATA_H_
#define COMMON_PKV_PKV_METADATA_H_

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The metadata block at the start of every store file: a size-prefixed
// FlatBuffer table {version, used_size, data_offset} (all uint32, default 0)
// followed by zeros up to byte 128.
namespace base::pkv::metadata {

constexpr uint32_t kBlockSize = 128;   // bytes reserved for the block
constexpr uint32_t kDataOffset = 128;  // where records start
constexpr uint32_t kTableBytes = 36;   // the FlatBuffer with all fields set

constexpr flatbuffers::voffset_t kVersionField = 4;
constexpr flatbuffers::voffset_t kUsedSizeField = 6;
constexpr flatbuffers::voffset_t kDataOffsetField = 8;

// The size-prefixed FlatBuffer: 36 bytes when every field is non-zero.
std::vector<uint8_t> Build(uint32_t version, uint32_t used_size, uint32_t data_offset);

// Runs the FlatBuffers verifier over `length` bytes that begin after the size
// prefix (`buffer` points at the root offset).
bool Verify(const uint8_t* buffer, size_t length);

// The table of a block whose size prefix starts at `block`.
flatbuffers::Table* Table(uint8_t* block);

}  // namespace base::pkv::metadata

#endif  // COMMON_PKV_PKV_METADATA_H_
