/*
 * Turns keys and values into the byte images of format 1 records and reads fields back out of
 * stored ones. A value passes through two layers: an encoder makes a small FlexBuffers root, then
 * BuildValueRecord wraps those bytes in a FlatBuffer behind a checksum. The field readers follow
 * offsets found in the buffer without bounds checks, so a stored record has to pass its table
 * verifier first.
 */
#include "common/pkv/pkv1_records.h"

#include <flatbuffers/flexbuffers.h>

#include <bit>
#include <cstring>
#include <limits>

#include "common/pkv/pkv_verify.h"
#include "common/utils/crypto_util.h"

namespace base::pkv::pkv1 {

namespace {

constexpr flatbuffers::voffset_t kReservedField = 4;
constexpr size_t kBuilderSize = 1024;
constexpr size_t kFlexBuilderSize = 256;

// FlatBuffers treats a missing field as valid, so a verified key table may still have no name;
// KeyName turns that case into an empty string.
struct KeyTable : private flatbuffers::Table {
  bool Verify(flatbuffers::Verifier& verifier) const {
    return VerifyTableStart(verifier) &&
           VerifyField<uint8_t>(verifier, kReservedField, sizeof(uint8_t)) &&
           VerifyField<uint32_t>(verifier, kKeyVOffsetField, sizeof(uint32_t)) &&
           VerifyOffset(verifier, kKeyNameField) &&
           verifier.VerifyString(GetPointer<const flatbuffers::String*>(kKeyNameField)) &&
           verifier.EndTable();
  }
};

// Checks that the data vector lies inside the buffer, not that its bytes form a FlexBuffers root.
struct ValueTable : private flatbuffers::Table {
  bool Verify(flatbuffers::Verifier& verifier) const {
    return VerifyTableStart(verifier) &&
           VerifyField<uint8_t>(verifier, kReservedField, sizeof(uint8_t)) &&
           VerifyField<uint8_t>(verifier, kValueTypeField, sizeof(uint8_t)) &&
           VerifyOffset(verifier, kValueDataField) &&
           verifier.VerifyVector(
               GetPointer<const flatbuffers::Vector<uint8_t>*>(kValueDataField)) &&
           verifier.EndTable();
  }
};

std::vector<uint8_t> Finished(flatbuffers::FlatBufferBuilder& builder) {
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

// Signed range test: width 1 gives a limit of 128 and accepts -128 to 127. Width 8 returns early
// because negating its limit would overflow. Width 0 must be ruled out by the caller, since the
// shift count would wrap.
bool FitsIn(int64_t value, size_t width) {
  if (width >= sizeof(int64_t)) return true;
  int64_t limit = int64_t{1} << (width * 8 - 1);
  return value >= -limit && value < limit;
}

}  // namespace

std::vector<uint8_t> BuildKeyRecord(const std::string& key, uint32_t voffset) {
  flatbuffers::FlatBufferBuilder builder(kBuilderSize);
  // The whole key, embedded zero bytes included.
  flatbuffers::Offset<flatbuffers::String> name = builder.CreateString(key.data(), key.size());
  // FlatBuffers objects cannot nest, so the string has to be complete before the table starts.
  flatbuffers::uoffset_t start = builder.StartTable();
  builder.AddOffset(kKeyNameField, name);
  // A voffset of 0 equals the default and is not written: KeyVOffset still reads 0, but the record
  // has no field to patch.
  builder.AddElement<uint32_t>(kKeyVOffsetField, voffset, 0);
  builder.FinishSizePrefixed(flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(start)));
  return Finished(builder);
}

std::vector<uint8_t> BuildValueRecord(uint8_t type, const std::vector<uint8_t>& data) {
  flatbuffers::FlatBufferBuilder builder(kBuilderSize);
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> vector = builder.CreateVector(data);
  flatbuffers::uoffset_t start = builder.StartTable();
  builder.AddOffset(kValueDataField, vector);
  builder.AddElement<uint8_t>(kValueTypeField, type, 0);
  builder.FinishSizePrefixed(flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(start)));
  std::vector<uint8_t> record(sizeof(uint32_t) + builder.GetSize());
  std::memcpy(record.data() + sizeof(uint32_t), builder.GetBufferPointer(), builder.GetSize());
  uint32_t n = flatbuffers::ReadScalar<uint32_t>(record.data() + sizeof(uint32_t));
  // With n = 40 the record has 48 bytes: crc in 0 to 3, length in 4 to 7, FlatBuffer in 8 to 47.
  // The checksum runs over bytes 4 to 43.
  uint32_t crc = RecordCrc(record.data() + sizeof(uint32_t), n);
  flatbuffers::WriteScalar<uint32_t>(record.data(), crc);
  return record;
}

uint32_t RecordCrc(const uint8_t* length_field, uint32_t n) {
  return static_cast<uint32_t>(util::crypto::CRC32(length_field, n, 0));
}

bool VerifyKeyTable(const uint8_t* buffer, size_t n) { return VerifyRoot<KeyTable>(buffer, n); }

bool VerifyValueTable(const uint8_t* buffer, size_t n) { return VerifyRoot<ValueTable>(buffer, n); }

std::string KeyName(const flatbuffers::Table& key_table) {
  const auto* name = key_table.GetPointer<const flatbuffers::String*>(kKeyNameField);
  return name == nullptr ? std::string() : std::string(name->data(), name->size());
}

uint32_t KeyVOffset(const flatbuffers::Table& key_table) {
  return key_table.GetField<uint32_t>(kKeyVOffsetField, 0);
}

uint8_t ValueType(const flatbuffers::Table& value_table) {
  return value_table.GetField<uint8_t>(kValueTypeField, 0);
}

const flatbuffers::Vector<uint8_t>* ValueData(const flatbuffers::Table& value_table) {
  return value_table.GetPointer<const flatbuffers::Vector<uint8_t>*>(kValueDataField);
}

std::vector<uint8_t> EncodeBool(bool value) {
  flexbuffers::Builder builder(kFlexBuilderSize);
  builder.Bool(value);
  builder.Finish();
  return builder.GetBuffer();
}

std::vector<uint8_t> EncodeInt64(int64_t value) {
  flexbuffers::Builder builder(kFlexBuilderSize);
  builder.Int(value);
  builder.Finish();
  return builder.GetBuffer();
}

// 300 in size 4 has width 2 and becomes 2C 01 05 02: the value low byte first, the packed type,
// the width. Size 3 cannot hold 300 and size 5 gives width 3, no power of two, so both return
// empty.
std::vector<uint8_t> EncodeInt64InSize(int64_t value, size_t size) {
  if (size < kMinScalarSize) return {};
  size_t width = size - 2;
  if (!std::has_single_bit(width) || width > sizeof(int64_t) || !FitsIn(value, width)) return {};
  std::vector<uint8_t> bytes(size);
  uint64_t bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  // Packed type: FBT_INT (1) << 2 | log2(width); then the byte width.
  bytes[width] = static_cast<uint8_t>((flexbuffers::FBT_INT << 2) | std::countr_zero(width));
  bytes[width + 1] = static_cast<uint8_t>(width);
  return bytes;
}

}  // namespace base::pkv::pkv1
