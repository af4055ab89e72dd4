#include "common/pkv/flatbuffers.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <iterator>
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
  // Setters patch the four scalars in place, so a record without them is
  // damaged, and so is one where a scalar shares bytes with the table's
  // structure (its vtable link, the vtable, the name and its offset) or
  // with another scalar: a patch would rewrite where later reads look.
  bool PatchableInPlace() const {
    if (!CheckField(kValueOffsetField) || !CheckField(kValueSizeField) || !CheckField(kCrcField) ||
        !CheckField(kTypeField)) {
      return false;
    }
    const uint8_t* table = reinterpret_cast<const uint8_t*>(this);
    const uint8_t* vtable = GetVTable();
    const uint8_t* name_field = GetAddressOf(kNameField);
    const auto* name = GetPointer<const flatbuffers::String*>(kNameField);
    const auto* name_start = reinterpret_cast<const uint8_t*>(name);
    struct Range {
      const uint8_t* begin;
      size_t size;
    };
    const Range ranges[] = {
        {table, sizeof(flatbuffers::soffset_t)},
        {vtable, flatbuffers::ReadScalar<flatbuffers::voffset_t>(vtable)},
        {GetAddressOf(kValueOffsetField), sizeof(uint32_t)},
        {GetAddressOf(kValueSizeField), sizeof(uint32_t)},
        {GetAddressOf(kCrcField), sizeof(uint32_t)},
        {GetAddressOf(kTypeField), sizeof(uint8_t)},
        {name_field, name_field == nullptr ? 0 : sizeof(flatbuffers::uoffset_t)},
        {name_start, name == nullptr ? 0 : sizeof(flatbuffers::uoffset_t) + name->size() + 1},
    };
    for (size_t i = 0; i < std::size(ranges); ++i) {
      for (size_t j = i + 1; j < std::size(ranges); ++j) {
        const Range& a = ranges[i];
        const Range& b = ranges[j];
        bool overlap = a.begin < b.begin + b.size && b.begin < a.begin + a.size;
        if (a.size != 0 && b.size != 0 && overlap) return false;
      }
    }
    return true;
  }
};

// Where the template's patchable scalars (type, reserved, value_offset,
// value_size, crc) lie: [begin, end) in the 44 bytes.
struct ScalarBytes {
  size_t begin = kTemplateSize;
  size_t end = 0;
};

ScalarBytes TemplateScalarBytes(const std::array<uint8_t, kTemplateSize>& bytes) {
  const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(bytes.data());
  const std::pair<flatbuffers::voffset_t, size_t> fields[] = {
      {kTypeField, sizeof(uint8_t)},         {kReservedField, sizeof(uint8_t)},
      {kValueOffsetField, sizeof(uint32_t)}, {kValueSizeField, sizeof(uint32_t)},
      {kCrcField, sizeof(uint32_t)},
  };
  ScalarBytes scalars;
  for (const auto& [field, size] : fields) {
    const size_t at = static_cast<size_t>(table->GetAddressOf(field) - bytes.data());
    scalars.begin = std::min(scalars.begin, at);
    scalars.end = std::max(scalars.end, at + size);
  }
  return scalars;
}

// Every record this library writes has the template's structure (root
// offset, vtable, vtable link, name offset) around its scalars and a
// terminated name inside the record. For that shape the verifier's answer is
// known to be yes, so it runs only for records of any other shape.
bool HasTemplateShape(const uint8_t* buffer, size_t n) {
  const std::array<uint8_t, kTemplateSize>& shape = PKeyTemplate();
  static const ScalarBytes scalars = TemplateScalarBytes(shape);
  constexpr size_t kNameBytes = kTemplateSize + sizeof(uint32_t);
  if (n <= kNameBytes) return false;
  if (std::memcmp(buffer, shape.data(), scalars.begin) != 0 ||
      std::memcmp(buffer + scalars.end, shape.data() + scalars.end, kTemplateSize - scalars.end) !=
          0) {
    return false;
  }
  const uint32_t length = flatbuffers::ReadScalar<uint32_t>(buffer + kTemplateSize);
  return length < n - kNameBytes && buffer[kNameBytes + length] == 0;
}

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
  if (buffer != nullptr && HasTemplateShape(buffer, n)) return true;
  return VerifyPKeyWithVerifier(buffer, n);
}

bool VerifyPKeyWithVerifier(const uint8_t* buffer, size_t n) {
  if (!pkv::VerifyRoot<PKeyTableLayout>(buffer, n)) return false;
  return flatbuffers::GetRoot<PKeyTableLayout>(buffer)->PatchableInPlace();
}

void RepointValue(flatbuffers::Table& t, const uint8_t* record_end, uint8_t type,
                  uint32_t value_offset, uint32_t value_size, uint32_t crc) {
  struct Field {
    uint8_t* at;
    const void* value;
    size_t size;
  };
  uint32_t little[3] = {flatbuffers::EndianScalar(value_offset),
                        flatbuffers::EndianScalar(value_size), flatbuffers::EndianScalar(crc)};
  const Field fields[] = {{t.GetAddressOf(kTypeField), &type, sizeof(type)},
                          {t.GetAddressOf(kValueOffsetField), &little[0], sizeof(uint32_t)},
                          {t.GetAddressOf(kValueSizeField), &little[1], sizeof(uint32_t)},
                          {t.GetAddressOf(kCrcField), &little[2], sizeof(uint32_t)}};
  constexpr size_t kWindow = 16;
  uint8_t* low = fields[0].at;
  uint8_t* high = fields[0].at + fields[0].size;
  for (const Field& field : fields) {
    low = std::min(low, field.at);
    high = std::max(high, field.at + field.size);
  }
  std::atomic_signal_fence(std::memory_order_release);  // the value's bytes come first
  if (high > low + kWindow || low + kWindow > record_end) {
    for (const Field& field : fields) std::memcpy(field.at, field.value, field.size);
  } else {
    alignas(16) uint8_t window[kWindow];
    std::memcpy(window, low, kWindow);
    for (const Field& field : fields) {
      std::memcpy(window + (field.at - low), field.value, field.size);
    }
    // One instruction: a killed process has stored all of it or none.
    __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(window));
    asm volatile("movdqu %1, %0" : "=m"(*reinterpret_cast<__m128i_u*>(low)) : "x"(bytes));
  }
  std::atomic_signal_fence(std::memory_order_release);
}

}  // namespace base::fb
