#ifndef COMMON_PKV_PKV1_RECORDS_H_
#define COMMON_PKV_PKV1_RECORDS_H_

#include <flatbuffers/flatbuffers.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Records of format 1. A key record is a size-prefixed FlatBuffer PKey
// {reserved, voffset, key}; a value record is a CRC-32 followed by a
// size-prefixed FlatBuffer ValueRecord {reserved, type, data}. The CRC covers
// the length field and all but the last four bytes of the FlatBuffer.
namespace base::pkv::pkv1 {

constexpr flatbuffers::voffset_t kKeyVOffsetField = 6;
constexpr flatbuffers::voffset_t kKeyNameField = 8;
constexpr flatbuffers::voffset_t kValueTypeField = 6;
constexpr flatbuffers::voffset_t kValueDataField = 8;

// Bytes in front of a value record's FlatBuffer: the crc and the length.
constexpr size_t kValueHeaderSize = 8;
// A FlexBuffers scalar root is at least value, type and width.
constexpr size_t kMinScalarSize = 3;

// The length field followed by the FlatBuffer.
std::vector<uint8_t> BuildKeyRecord(const std::string& key, uint32_t voffset);
// The whole value record, crc included.
std::vector<uint8_t> BuildValueRecord(uint8_t type, const std::vector<uint8_t>& data);

// The CRC of a record whose length field is at `length_field` and says n.
uint32_t RecordCrc(const uint8_t* length_field, uint32_t n);

// FlatBuffer checks over `n` bytes that follow a length field.
bool VerifyKeyTable(const uint8_t* buffer, size_t n);
bool VerifyValueTable(const uint8_t* buffer, size_t n);

std::string KeyName(const flatbuffers::Table& key_table);
uint32_t KeyVOffset(const flatbuffers::Table& key_table);
uint8_t ValueType(const flatbuffers::Table& value_table);
// The data vector; null when absent.
const flatbuffers::Vector<uint8_t>* ValueData(const flatbuffers::Table& value_table);

std::vector<uint8_t> EncodeBool(bool value);
// Int root of the smallest width that holds the value.
std::vector<uint8_t> EncodeInt64(int64_t value);
// Int root in exactly `size` bytes (3, 4, 6 or 10) when the value fits that
// width; empty otherwise.
std::vector<uint8_t> EncodeInt64InSize(int64_t value, size_t size);

}  // namespace base::pkv::pkv1

#endif  // COMMON_PKV_PKV1_RECORDS_H_
