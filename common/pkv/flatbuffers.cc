#include "common/pkv/flatbuffers.h"

#include <atomic>
#include <mutex>

#include "common/pkv/pkv_verify.h"

namespace base::fb {

namespace {

constexpr size_t kBuilderSize = 1024;
constexpr uint8_t kTemplateType = 7;

// Zero at load; filled by the first store of the process.
std::array<uint8_t, kTemplateSize> s_template{};
std::once_flag s_template_once;

void BuildTemplate() {
  flatbuffers::FlatBufferBuilder builder(kBuilderSize);
  builder.ForceDefaults(true);
  builder.DedupVtables(true);
  flatbuffers::Offset<flatbuffers::String> name = builder.CreateString("");
  flatbuffers::uoffset_t start = builder.StartTable();
  builder.AddOffset(kNameField, name);
  builder.AddElement<uint32_t>(kCrcField, 0, 0);
  builder.AddElement<uint32_t>(kValueSizeField, 0, 0);
  builder.AddElement<uint32_t>(kValueOffsetField, 0, 0);
  builder.AddElement<uint8_t>(kReservedField, 0, 0);
  builder.AddElement<uint8_t>(kTypeField, kTemplateType, 0);
  flatbuffers::Offset<flatbuffers::Table> table(builder.EndTable(start));
  builder.Finish(table);
  // The finished buffer ends with the empty string, which is dropped.
  std::memcpy(s_template.data(), builder.GetBufferPointer(), kTemplateSize);
}

struct PKeyTableLayout : private flatbuffers::Table {
  bool Verify(flatbuffers::Verifier& verifier) const {
    return VerifyTableStart(verifier) &&
           VerifyField<uint32_t>(verifier, kValueOffsetField, sizeof(uint32_t)) &&
           VerifyField<uint32_t>(verifier, kValueSizeField, sizeof(uint32_t)) &&
           VerifyField<uint32_t>(verifier, kCrcField, sizeof(uint32_t)) &&
           VerifyField<uint8_t>(verifier, kTypeField, sizeof(uint8_t)) &&
           VerifyField<uint8_t>(verifier, kReservedField, sizeof(uint8_t)) &&
           VerifyOffset(verifier, kNameField) &&
           verifier.VerifyString(GetPointer<const flatbuffers::String*>(kNameField)) &&
           verifier.EndTable();
  }
  // Setters patch these in place, so a record without them is damaged.
  bool HasScalars() const {
    return CheckField(kValueOffsetField) && CheckField(kValueSizeField) &&
           CheckField(kCrcField) && CheckField(kTypeField);
  }
};

}  // namespace

const std::array<uint8_t, kTemplateSize>& PKeyTemplate() {
  std::call_once(s_template_once, BuildTemplate);
  return s_template;
}

size_t PKeyRecordSize(size_t name_length) {
  size_t m = (name_length + 1 + 3) / 4 * 4;
  return sizeof(uint32_t) + kTemplateSize + sizeof(uint32_t) + m;
}

void WritePKeyRecord(uint8_t* out, const std::string& key, uint32_t value_offset,
                     uint32_t value_size, uint32_t crc, uint8_t type) {
  size_t total = PKeyRecordSize(key.size());
  std::memset(out, 0, total);
  flatbuffers::WriteScalar<uint32_t>(out, static_cast<uint32_t>(total - sizeof(uint32_t)));
  std::memcpy(out + sizeof(uint32_t), PKeyTemplate().data(), kTemplateSize);
  flatbuffers::WriteScalar<uint32_t>(out + kNameLengthOffset, static_cast<uint32_t>(key.size()));
  std::memcpy(out + kNameLengthOffset + sizeof(uint32_t), key.data(), key.size());
  flatbuffers::Table* table = PKeyTable(out);
  table->SetField<uint32_t>(kValueOffsetField, value_offset, 0);
  table->SetField<uint32_t>(kValueSizeField, value_size, 0);
  table->SetField<uint32_t>(kCrcField, crc, 0);
  table->SetField<uint8_t>(kTypeField, type, 0);
}

bool VerifyPKey(const uint8_t* buffer, size_t n) {
  if (!pkv::VerifyRoot<PKeyTableLayout>(buffer, n)) return false;
  return flatbuffers::GetRoot<PKeyTableLayout>(buffer)->HasScalars();
}

void PatchLocation(flatbuffers::Table& t, uint32_t value_offset, uint32_t value_size) {
  uint8_t* offset_field = t.GetAddressOf(kValueOffsetField);
  uint8_t* size_field = t.GetAddressOf(kValueSizeField);
  if (size_field == offset_field + sizeof(uint32_t)) {
    static_assert(FLATBUFFERS_LITTLEENDIAN, "the two fields are stored as one word");
    uint64_t both = uint64_t{value_offset} | uint64_t{value_size} << 32;
    std::memcpy(offset_field, &both, sizeof(both));
  } else {
    t.SetField<uint32_t>(kValueOffsetField, value_offset, 0);
    t.SetField<uint32_t>(kValueSizeField, value_size, 0);
  }
  std::atomic_signal_fence(std::memory_order_release);
}

}  // namespace base::fb
