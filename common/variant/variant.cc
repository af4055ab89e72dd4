#include "common/variant/variant.h"

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace base::variant {
namespace {

// Answers of constant lookups that find nothing. The null value needs no
// allocation and is constant-initialised, so it is usable during any other
// static initialisation.
constinit const Variant kNullVariant;

const Variant& EmptyStringVariant() {
  static const Variant empty{VariantType::kString};
  return empty;
}

const std::wstring& EmptyWString() {
  static const std::wstring empty;
  return empty;
}

const Variant::Array& EmptyArray() {
  static const Variant::Array empty;
  return empty;
}

const Variant::Map& EmptyMap() {
  static const Variant::Map empty;
  return empty;
}

// Mutable answers for wrong-kind access: per thread, emptied each time one is
// handed out, so no write through them is ever seen by another lookup.
Variant& ScratchVariant() {
  thread_local Variant scratch;
  scratch.Reset();
  return scratch;
}

Variant::Array& ScratchArray() {
  thread_local Variant::Array scratch;
  scratch.clear();
  return scratch;
}

Variant::Map& ScratchMap() {
  thread_local Variant::Map scratch;
  scratch.clear();
  return scratch;
}

template <typename T>
uint64_t PointerBits(T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

std::string DecimalKey(int64_t key) { return std::to_string(key); }
std::string DecimalKey(uint64_t key) { return std::to_string(key); }

}  // namespace

Variant::Variant(bool value) : type_(VariantType::kBoolean), bits_(value ? 1 : 0) {}
Variant::Variant(int value) : Variant(static_cast<int64_t>(value)) {}
Variant::Variant(unsigned int value) : Variant(static_cast<uint64_t>(value)) {}
Variant::Variant(int64_t value)
    : type_(VariantType::kInteger), bits_(static_cast<uint64_t>(value)) {}
Variant::Variant(uint64_t value) : type_(VariantType::kInteger), bits_(value) {}
Variant::Variant(double value)
    : type_(VariantType::kDouble), bits_(std::bit_cast<uint64_t>(value)) {}
Variant::Variant(void* pointer) : type_(VariantType::kPtr), bits_(PointerBits(pointer)) {}
Variant::Variant(const void* pointer) : type_(VariantType::kPtr), bits_(PointerBits(pointer)) {}

Variant::Variant(const char* text) : Variant(text != nullptr ? std::string(text) : std::string()) {}
Variant::Variant(const std::string& text) : Variant(std::string(text)) {}
Variant::Variant(std::string&& text)
    : type_(VariantType::kString),
      bits_(PointerBits(new StringCell(std::make_shared<std::string>(std::move(text))))) {}

Variant::Variant(const wchar_t* text)
    : Variant(text != nullptr ? std::wstring(text) : std::wstring()) {}
Variant::Variant(const std::wstring& text) : Variant(std::wstring(text)) {}
Variant::Variant(std::wstring&& text)
    : type_(VariantType::kWString),
      bits_(PointerBits(new WStringCell(std::make_shared<std::wstring>(std::move(text))))) {}

Variant::Variant(Array&& array)
    : type_(VariantType::kArray), bits_(PointerBits(new Array(std::move(array)))) {}
Variant::Variant(Map&& map)
    : type_(VariantType::kMap), bits_(PointerBits(new Map(std::move(map)))) {}

Variant::Variant(VariantType type) : type_(type) {
  switch (type) {
    case VariantType::kString:
      bits_ = PointerBits(new StringCell(std::make_shared<std::string>()));
      break;
    case VariantType::kWString:
      bits_ = PointerBits(new WStringCell(std::make_shared<std::wstring>()));
      break;
    case VariantType::kArray:
      bits_ = PointerBits(new Array());
      break;
    case VariantType::kMap:
      bits_ = PointerBits(new Map());
      break;
    default:
      break;
  }
}

Variant::Variant(const Variant& other) { Copy(other); }

Variant::Variant(Variant&& other) noexcept : type_(other.type_), bits_(other.bits_) {
  other.Detach();
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) Copy(other);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this == &other) return *this;
  // Take the other's payload before releasing ours: the other may live inside
  // our own container.
  VariantType type = other.type_;
  uint64_t bits = other.bits_;
  other.Detach();
  Release();
  type_ = type;
  bits_ = bits;
  return *this;
}

Variant::~Variant() { Release(); }

void Variant::Init() noexcept {
  type_ = VariantType::kNull;
  bits_ = 0;
}

void Variant::Reset() {
  Release();
  Init();
}

void Variant::Copy(const Variant& other) {
  // Build the new payload completely before releasing the old one, so that
  // copying a value that lives inside this one (or contains it) is sound.
  uint64_t bits = other.bits_;
  switch (other.type_) {
    case VariantType::kBoolean:
      bits = other.bits_ & 0xff;
      break;
    case VariantType::kString:
      bits = PointerBits(new StringCell(*other.StringCellPtr()));
      break;
    case VariantType::kWString:
      bits = PointerBits(new WStringCell(*other.WStringCellPtr()));
      break;
    case VariantType::kArray:
      bits = PointerBits(new Array(other.ValueArray()));
      break;
    case VariantType::kMap:
      bits = PointerBits(new Map(other.ValueMap()));
      break;
    case VariantType::kNull:
      bits = 0;
      break;
    default:
      break;
  }
  VariantType type = other.type_;
  Release();
  type_ = type;
  bits_ = bits;
}

void Variant::Release() noexcept {
  uint64_t bits = bits_;
  VariantType type = type_;
  // Forget the payload first: destroying a container may reach back here.
  Init();
  switch (type) {
    case VariantType::kString:
      delete reinterpret_cast<StringCell*>(bits);
      break;
    case VariantType::kWString:
      delete reinterpret_cast<WStringCell*>(bits);
      break;
    case VariantType::kArray:
      delete reinterpret_cast<Array*>(bits);
      break;
    case VariantType::kMap:
      delete reinterpret_cast<Map*>(bits);
      break;
    default:
      break;
  }
}

bool Variant::operator==(const Variant& other) const {
  if (this == &other) return true;
  if (type_ != other.type_) return false;
  switch (type_) {
    case VariantType::kNull:
      return true;
    case VariantType::kBoolean:
      return (bits_ & 0xff) == (other.bits_ & 0xff);
    case VariantType::kString:
      return ValueStr() == other.ValueStr();
    case VariantType::kWString:
      return ValueWStr() == other.ValueWStr();
    case VariantType::kDouble:
      return std::fabs(AsDouble() - other.AsDouble()) < std::numeric_limits<double>::epsilon();
    case VariantType::kArray:
      return ValueArray() == other.ValueArray();
    case VariantType::kMap: {
      const Map& left = ValueMap();
      const Map& right = other.ValueMap();
      if (left.size() != right.size()) return false;
      for (const auto& [key, value] : left) {
        auto found = right.find(key);
        if (found == right.end() || found->second != value) return false;
      }
      return true;
    }
    default:
      return bits_ == other.bits_;
  }
}

bool Variant::AsBoolean() const { return (bits_ & 0xff) != 0; }
int32_t Variant::AsInt32() const { return static_cast<int32_t>(bits_); }
uint32_t Variant::AsUint32() const { return static_cast<uint32_t>(bits_); }
int64_t Variant::AsInteger() const { return static_cast<int64_t>(bits_); }
uint64_t Variant::AsUint64() const { return bits_; }
double Variant::AsDouble() const { return std::bit_cast<double>(bits_); }

const void* Variant::AsPtr() const {
  return IsPtr() ? reinterpret_cast<const void*>(bits_) : nullptr;
}
const char* Variant::AsCStr() const { return IsString() ? ValueStr().c_str() : ""; }
const wchar_t* Variant::AsCWStr() const { return IsWString() ? ValueWStr().c_str() : L""; }
const std::string& Variant::AsStr() const {
  return IsString() ? ValueStr() : EmptyStringVariant().ValueStr();
}
const std::wstring& Variant::AsWStr() const { return IsWString() ? ValueWStr() : EmptyWString(); }
const Variant::Array& Variant::AsArray() const { return IsArray() ? ValueArray() : EmptyArray(); }
const Variant::Map& Variant::AsMap() const { return IsMap() ? ValueMap() : EmptyMap(); }
Variant::Array& Variant::AsArray() { return IsArray() ? ValueArray() : ScratchArray(); }
Variant::Map& Variant::AsMap() { return IsMap() ? ValueMap() : ScratchMap(); }

std::string Variant::ToString() const { return VariantToString(this); }

// Lookups -------------------------------------------------------------------

const Variant* Variant::Find(const std::string& key) const {
  if (!IsMap()) return nullptr;
  const Map& map = ValueMap();
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

Variant& Variant::MutableKey(const std::string& key) {
  if (IsNull()) {
    type_ = VariantType::kMap;
    bits_ = PointerBits(new Map());
  }
  if (!IsMap()) return ScratchVariant();
  return ValueMap()[key];
}

Variant& Variant::MutableIndex(uint64_t index) {
  if (!IsArray() || index >= ValueArray().size()) return ScratchVariant();
  return ValueArray()[index];
}

Variant& Variant::operator[](const std::string& key) { return MutableKey(key); }
Variant& Variant::operator[](const char* key) {
  return MutableKey(key != nullptr ? std::string(key) : std::string());
}
Variant& Variant::operator[](int index_or_key) {
  if (IsArray()) {
    return index_or_key < 0 ? ScratchVariant() : MutableIndex(static_cast<uint64_t>(index_or_key));
  }
  return MutableKey(DecimalKey(static_cast<int64_t>(index_or_key)));
}
Variant& Variant::operator[](unsigned int index_or_key) {
  if (IsArray()) return MutableIndex(index_or_key);
  return MutableKey(DecimalKey(static_cast<uint64_t>(index_or_key)));
}
Variant& Variant::operator[](int64_t key) { return MutableKey(DecimalKey(key)); }
Variant& Variant::operator[](uint64_t key) { return MutableKey(DecimalKey(key)); }

const Variant& Variant::operator[](const std::string& key) const {
  const Variant* found = Find(key);
  return found != nullptr ? *found : kNullVariant;
}
const Variant& Variant::operator[](const char* key) const {
  return (*this)[key != nullptr ? std::string(key) : std::string()];
}
const Variant& Variant::operator[](int index_or_key) const {
  if (IsArray()) {
    if (index_or_key < 0 || static_cast<uint64_t>(index_or_key) >= ValueArray().size()) {
      return kNullVariant;
    }
    return ValueArray()[static_cast<size_t>(index_or_key)];
  }
  return (*this)[DecimalKey(static_cast<int64_t>(index_or_key))];
}
const Variant& Variant::operator[](unsigned int index_or_key) const {
  if (IsArray()) {
    return index_or_key < ValueArray().size() ? ValueArray()[index_or_key] : kNullVariant;
  }
  return (*this)[DecimalKey(static_cast<uint64_t>(index_or_key))];
}
const Variant& Variant::operator[](int64_t key) const { return (*this)[DecimalKey(key)]; }
const Variant& Variant::operator[](uint64_t key) const { return (*this)[DecimalKey(key)]; }

Variant& Variant::Get(const std::string& key) { return MutableKey(key); }
Variant& Variant::Get(unsigned int index) { return MutableIndex(index); }
Variant& Variant::Get(int64_t key) { return MutableKey(DecimalKey(key)); }
const Variant& Variant::Get(const std::string& key) const { return (*this)[key]; }
const Variant& Variant::Get(unsigned int index) const {
  if (!IsArray()) return kNullVariant;
  const Array& array = ValueArray();
  // The text is part of the interface; the standard library's own differs.
  if (index >= array.size()) throw std::out_of_range("invalid vector<T> subscript");
  return array[index];
}
const Variant& Variant::Get(int64_t key) const { return (*this)[DecimalKey(key)]; }

bool Variant::Has(const std::string& key) const { return Find(key) != nullptr; }
bool Variant::Has(int64_t key) const { return Has(DecimalKey(key)); }

void Variant::Remove(const std::string& key) {
  if (IsMap()) ValueMap().erase(key);
}
void Variant::Remove(int64_t key) { Remove(DecimalKey(key)); }

void Variant::Set(const std::string& key, Variant&& value) {
  // Moving a container into its own entry would make it own itself.
  if (&value == this) return Set(key, static_cast<const Variant&>(value));
  MutableKey(key) = std::move(value);
}
void Variant::Set(const std::string& key, const Variant& value) {
  // Copy first: inserting the key may rehash the map that holds `value`.
  Variant copy(value);
  MutableKey(key) = std::move(copy);
}
void Variant::Set(int64_t key, Variant&& value) { Set(DecimalKey(key), std::move(value)); }
void Variant::Set(int64_t key, const Variant& value) { Set(DecimalKey(key), value); }

Variant::Array* Variant::MutableArrayForAdd() {
  if (IsNull()) {
    type_ = VariantType::kArray;
    bits_ = PointerBits(new Array());
  }
  return IsArray() ? &ValueArray() : nullptr;
}

void Variant::Add(Variant&& value) {
  if (&value == this) return Add(static_cast<const Variant&>(value));
  if (Array* array = MutableArrayForAdd()) array->push_back(std::move(value));
}
void Variant::Add(const Variant& value) {
  Variant copy(value);
  if (Array* array = MutableArrayForAdd()) array->push_back(std::move(copy));
}
void Variant::AddFront(Variant&& value) {
  if (&value == this) return AddFront(static_cast<const Variant&>(value));
  if (Array* array = MutableArrayForAdd()) array->insert(array->begin(), std::move(value));
}
void Variant::AddFront(const Variant& value) {
  Variant copy(value);
  if (Array* array = MutableArrayForAdd()) array->insert(array->begin(), std::move(copy));
}

// Typed getters ----------------------------------------------------------------

namespace {

// The value under `key` through `read`, or `missing` when absent.
template <typename T, typename Read>
T GetOr(const Variant* found, T missing, Read read) {
  return found != nullptr ? read(*found) : missing;
}

// The value only when present with the expected tag, else `fallback`.
template <typename T, typename Read>
T GetTagged(const Variant* found, VariantType expected, T fallback, Read read) {
  return found != nullptr && found->type() == expected ? read(*found) : fallback;
}

}  // namespace

#define HB_VARIANT_GETTERS(Name, T, expected, zero, accessor)                           \
  T Variant::Name(const std::string& key) const {                                       \
    return GetOr<T>(Find(key), zero,                                                    \
                    [](const Variant& v) { return static_cast<T>(v.accessor()); });     \
  }                                                                                     \
  T Variant::Name(const std::string& key, T fallback) const {                           \
    return GetTagged<T>(Find(key), expected, fallback,                                  \
                        [](const Variant& v) { return static_cast<T>(v.accessor()); }); \
  }                                                                                     \
  T Variant::Name(int64_t key) const { return Name(DecimalKey(key)); }                  \
  T Variant::Name(int64_t key, T fallback) const { return Name(DecimalKey(key), fallback); }

HB_VARIANT_GETTERS(GetBoolean, bool, VariantType::kBoolean, false, AsBoolean)
HB_VARIANT_GETTERS(GetInt32, int32_t, VariantType::kInteger, 0, AsInteger)
HB_VARIANT_GETTERS(GetUint32, uint32_t, VariantType::kInteger, 0u, AsInteger)
HB_VARIANT_GETTERS(GetInteger, int64_t, VariantType::kInteger, 0, AsInteger)
HB_VARIANT_GETTERS(GetUint64, uint64_t, VariantType::kInteger, 0u, AsInteger)
HB_VARIANT_GETTERS(GetDouble, double, VariantType::kDouble, 0.0, AsDouble)
HB_VARIANT_GETTERS(GetPtr, const void*, VariantType::kPtr, nullptr, AsPtr)
HB_VARIANT_GETTERS(GetCStr, const char*, VariantType::kString, "", AsCStr)
HB_VARIANT_GETTERS(GetWString, const wchar_t*, VariantType::kWString, L"", AsCWStr)

#undef HB_VARIANT_GETTERS

std::string Variant::GetString(const std::string& key, std::string&& fallback) const {
  const Variant* found = Find(key);
  return found != nullptr && found->IsString() ? found->ValueStr() : std::move(fallback);
}
std::string Variant::GetString(int64_t key, std::string&& fallback) const {
  return GetString(DecimalKey(key), std::move(fallback));
}
const std::string& Variant::GetString(const std::string& key, const std::string& fallback) const {
  const Variant* found = Find(key);
  return found != nullptr && found->IsString() ? found->ValueStr() : fallback;
}
const std::string& Variant::GetString(int64_t key, const std::string& fallback) const {
  return GetString(DecimalKey(key), fallback);
}
const std::string& Variant::GetString(const std::string& key) const {
  return GetString(key, EmptyStringVariant().ValueStr());
}
const std::string& Variant::GetString(int64_t key) const { return GetString(DecimalKey(key)); }

std::map<std::string, std::string> VariantToStdMap(const Variant& value) {
  std::map<std::string, std::string> result;
  for (const auto& [key, entry] : value.AsMap()) result.emplace(key, entry.AsCStr());
  return result;
}

}  // namespace base::variant
