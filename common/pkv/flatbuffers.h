#ifndef COMMON_PKV_FLATBUFFERS_H_
#define COMMON_PKV_FLATBUFFERS_H_

#include <flatbuffers/flatbuffers.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

// Key records of format 2: a uint32 length, then a FlatBuffer PKey
// {value_offset, value_size, crc, type, reserved, name} whose scalars are
// always present so that they can be patched in place. New records copy a
// 44-byte template built once per process. Values are raw little-endian
// bytes in the value file. Any thread; the template is built under a
// once-flag.
namespace base::fb {

constexpr flatbuffers::voffset_t kValueOffsetField = 4;
constexpr flatbuffers::voffset_t kValueSizeField = 6;
constexpr flatbuffers::voffset_t kCrcField = 8;
constexpr flatbuffers::voffset_t kTypeField = 10;
constexpr flatbuffers::voffset_t kReservedField = 12;
constexpr flatbuffers::voffset_t kNameField = 14;

constexpr size_t kTemplateSize = 44;
// Where the name's length sits in a record (its bytes follow).
constexpr size_t kNameLengthOffset = 48;

// Bytes 4 to 47 of every new key record.
const std::array<uint8_t, kTemplateSize>& PKeyTemplate();

// The whole record of a key: 4 + 48 + m bytes, m = (length + 1) rounded up
// to a multiple of four.
size_t PKeyRecordSize(size_t name_length);

// Writes the record of `key` (PKeyRecordSize bytes) with its fields set.
void WritePKeyRecord(uint8_t* out, const std::string& key, uint32_t value_offset,
                     uint32_t value_size, uint32_t crc, uint8_t type);

// Verifies the `n` bytes after a length field as a PKey whose four scalar
// fields are present and whose name is a valid string.
bool VerifyPKey(const uint8_t* buffer, size_t n);
// The same answer from the FlatBuffers verifier alone, without the shortcut
// VerifyPKey takes for records of the library's own shape.
bool VerifyPKeyWithVerifier(const uint8_t* buffer, size_t n);

inline flatbuffers::Table* PKeyTable(uint8_t* record) {
  return flatbuffers::GetMutableRoot<flatbuffers::Table>(record + sizeof(uint32_t));
}

inline uint32_t ValueOffset(const flatbuffers::Table& t) {
  return t.GetField<uint32_t>(kValueOffsetField, 0);
}
inline uint32_t ValueSize(const flatbuffers::Table& t) {
  return t.GetField<uint32_t>(kValueSizeField, 0);
}
inline uint32_t Crc(const flatbuffers::Table& t) { return t.GetField<uint32_t>(kCrcField, 0); }
inline uint8_t Type(const flatbuffers::Table& t) { return t.GetField<uint8_t>(kTypeField, 0); }
inline const flatbuffers::String* Name(const flatbuffers::Table& t) {
  return t.GetPointer<const flatbuffers::String*>(kNameField);
}

// Points the record at a value: its type, offset, size and checksum change
// in one 16-byte store where the four fields lie within 16 bytes of the
// record, as in every record this library writes, so a kill leaves the old
// value or the new one and never a mix. `record_end` is the first byte past
// the record. A record of another shape gets four plain stores.
void RepointValue(flatbuffers::Table& t, const uint8_t* record_end, uint8_t type,
                  uint32_t value_offset, uint32_t value_size, uint32_t crc);

// Value bytes of each type: numbers little-endian, bool one byte 0 or 1.
template <typename T>
constexpr size_t ValueSizeOf() {
  return std::is_same_v<T, bool> ? 1 : sizeof(T);
}

template <typename T>
T ReadValue(const uint8_t* p) {
  if constexpr (std::is_same_v<T, bool>) {
    return *p != 0;
  } else {
    T value;
    std::memcpy(&value, p, sizeof(T));  // values are not aligned to their size
    return flatbuffers::EndianScalar(value);
  }
}

template <typename T>
void WriteValue(uint8_t* p, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    *p = value ? 1 : 0;
  } else {
    T little = flatbuffers::EndianScalar(value);
    std::memcpy(p, &little, sizeof(T));
  }
}

}  // namespace base::fb

#endif  // COMMON_PKV_FLATBUFFERS_H_
