#include "common/pkv/pkv_metadata.h"

#include "common/pkv/pkv_verify.h"

namespace base::pkv::metadata {

namespace {

struct MetadataTable : private flatbuffers::Table {
  bool Verify(flatbuffers::Verifier& verifier) const {
    return VerifyTableStart(verifier) &&
           VerifyField<uint32_t>(verifier, kVersionField, sizeof(uint32_t)) &&
           VerifyField<uint32_t>(verifier, kUsedSizeField, sizeof(uint32_t)) &&
           VerifyField<uint32_t>(verifier, kDataOffsetField, sizeof(uint32_t)) &&
           verifier.EndTable();
  }
};

}  // namespace

std::vector<uint8_t> Build(uint32_t version, uint32_t used_size, uint32_t data_offset) {
  flatbuffers::FlatBufferBuilder builder(1024);
  flatbuffers::uoffset_t start = builder.StartTable();
  builder.AddElement<uint32_t>(kDataOffsetField, data_offset, 0);
  builder.AddElement<uint32_t>(kUsedSizeField, used_size, 0);
  builder.AddElement<uint32_t>(kVersionField, version, 0);
  flatbuffers::Offset<flatbuffers::Table> table(builder.EndTable(start));
  builder.FinishSizePrefixed(table);
  return std::vector<uint8_t>(builder.GetBufferPointer(),
                              builder.GetBufferPointer() + builder.GetSize());
}

bool Verify(const uint8_t* buffer, size_t length) {
  return VerifyRoot<MetadataTable>(buffer, length);
}

flatbuffers::Table* Table(uint8_t* block) {
  return flatbuffers::GetMutableRoot<flatbuffers::Table>(block + sizeof(uint32_t));
}

}  // namespace base::pkv::metadata
