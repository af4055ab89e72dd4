#ifndef COMMON_VARIANT_VARIANT_H_
#define COMMON_VARIANT_VARIANT_H_

// A small dynamically typed value for the host: null, boolean, narrow or wide
// string, integer, double, opaque pointer, array or string-keyed map, nested
// to any depth. Strings are shared between copies (nothing ever changes a
// shared string); arrays and maps are deep-copied.
//
//   base::variant::Variant v;
//   v["user"]["name"] = "ann";        // null becomes a map on first key
//   v["tags"].Add("a");               // null becomes an array on first Add
//   int64_t n = v.GetInteger("count", 0);
//
// Thread-compatible: one thread at a time per value. Copies that share a
// string may live on different threads.
//
// Wrong-kind access. Constant lookups that find nothing answer a reference
// to a process-wide null Variant (or, for strings, a process-wide empty
// string). Mutable access never hands those out: a mutable key or index
// access on a value of the wrong kind (a key on a value that is neither
// null nor a map, an index past an array's end or on a non-array, a 64-bit
// number on an array) and the mutable AsArray/AsMap on another tag answer a
// per-thread scratch value that is emptied on every such call. Writes
// through it are discarded and leave the value unchanged; the reference stays
// valid until the next wrong-kind access on the same thread. `Set` of such a
// key likewise changes nothing.
//
// The constant Get by array index is the only member that throws:
// std::out_of_range("invalid vector<T> subscript") for an index at or past
// the end of an array.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/include/base_export.h"

namespace base::variant {

enum class VariantType : uint32_t {
  kNull = 0,
  kBoolean = 1,
  kString = 2,
  kWString = 3,
  kInt32 = 4,
  kUint32 = 5,
  kInteger = 6,
  kUint64 = 7,
  kDouble = 8,
  kPtr = 9,
  kArray = 10,
  kMap = 11,
};

class HB_EXPORT Variant {
 public:
  using Array = std::vector<Variant>;
  using Map = std::unordered_map<std::string, Variant>;

  constexpr Variant() noexcept = default;
  Variant(bool value);
  // Every integer width makes VariantType::kInteger.
  Variant(int value);
  Variant(unsigned int value);
  Variant(int64_t value);
  Variant(uint64_t value);
  Variant(double value);
  Variant(void* pointer);
  Variant(const void* pointer);
  // A null C string is taken as empty.
  Variant(const char* text);
  Variant(const std::string& text);
  Variant(std::string&& text);
  Variant(const wchar_t* text);
  Variant(const std::wstring& text);
  Variant(std::wstring&& text);
  Variant(Array&& array);
  Variant(Map&& map);
  // An empty string, wide string, array or map for those tags; any other
  // tag with a zero payload.
  explicit Variant(VariantType type);

  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  // Sets tag and payload to zero without releasing anything.
  void Init() noexcept;
  void Reset();

  VariantType type() const { return type_; }
  bool IsNull() const { return type_ == VariantType::kNull; }
  bool IsBoolean() const { return type_ == VariantType::kBoolean; }
  bool IsString() const { return type_ == VariantType::kString; }
  bool IsWString() const { return type_ == VariantType::kWString; }
  bool IsInt32() const { return type_ == VariantType::kInt32; }
  bool IsUint32() const { return type_ == VariantType::kUint32; }
  bool IsInteger() const { return type_ == VariantType::kInteger; }
  bool IsUint64() const { return type_ == VariantType::kUint64; }
  bool IsDouble() const { return type_ == VariantType::kDouble; }
  bool IsPtr() const { return type_ == VariantType::kPtr; }
  bool IsArray() const { return type_ == VariantType::kArray; }
  bool IsMap() const { return type_ == VariantType::kMap; }

  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

  // Scalar accessors read the payload whatever the tag (no conversion).
  bool AsBoolean() const;
  int32_t AsInt32() const;
  uint32_t AsUint32() const;
  int64_t AsInteger() const;
  uint64_t AsUint64() const;
  double AsDouble() const;
  const void* AsPtr() const;           // null unless a pointer
  const char* AsCStr() const;          // "" unless a string
  const wchar_t* AsCWStr() const;      // L"" unless a wide string
  const std::string& AsStr() const;    // process-wide "" unless a string
  const std::wstring& AsWStr() const;  // process-wide L"" unless a wide string
  const Array& AsArray() const;        // process-wide empty unless an array
  const Map& AsMap() const;            // process-wide empty unless a map
  Array& AsArray();                    // scratch unless an array (see top)
  Map& AsMap();                        // scratch unless a map (see top)

  explicit operator bool() const { return AsBoolean(); }
  explicit operator int() const { return AsInt32(); }
  explicit operator unsigned int() const { return AsUint32(); }
  explicit operator int64_t() const { return AsInteger(); }
  explicit operator uint64_t() const { return AsUint64(); }
  explicit operator double() const { return AsDouble(); }
  explicit operator const void*() const { return AsPtr(); }
  explicit operator const char*() const { return AsCStr(); }
  explicit operator const wchar_t*() const { return AsCWStr(); }
  explicit operator const std::string&() const { return AsStr(); }

  // Keys. Null becomes an empty map on the first mutable key access. int and
  // unsigned int index an array and are decimal keys on a map; 64-bit
  // numbers are always decimal keys. A null C-string key is taken as "".
  Variant& operator[](const std::string& key);
  Variant& operator[](const char* key);
  Variant& operator[](int index_or_key);
  Variant& operator[](unsigned int index_or_key);
  Variant& operator[](int64_t key);
  Variant& operator[](uint64_t key);
  const Variant& operator[](const std::string& key) const;
  const Variant& operator[](const char* key) const;
  const Variant& operator[](int index_or_key) const;
  const Variant& operator[](unsigned int index_or_key) const;
  const Variant& operator[](int64_t key) const;
  const Variant& operator[](uint64_t key) const;

  Variant& Get(const std::string& key);
  Variant& Get(unsigned int index);  // array element, scratch otherwise
  Variant& Get(int64_t key);
  const Variant& Get(const std::string& key) const;
  const Variant& Get(unsigned int index) const;  // throws, see top
  const Variant& Get(int64_t key) const;

  bool Has(const std::string& key) const;
  bool Has(int64_t key) const;
  void Remove(const std::string& key);
  void Remove(int64_t key);

  void Set(const std::string& key, Variant&& value);
  void Set(const std::string& key, const Variant& value);
  void Set(int64_t key, Variant&& value);
  void Set(int64_t key, const Variant& value);

  // Null becomes an empty array first; other non-arrays ignore the call.
  void Add(Variant&& value);
  void Add(const Variant& value);
  void AddFront(Variant&& value);
  void AddFront(const Variant& value);

  // Typed getters of a map entry. Without a default, a present value goes
  // through the accessor whatever its tag and a missing one gives zero. With
  // a default, the value must also carry the expected tag.
  bool GetBoolean(const std::string& key) const;
  bool GetBoolean(const std::string& key, bool fallback) const;
  bool GetBoolean(int64_t key) const;
  bool GetBoolean(int64_t key, bool fallback) const;
  int32_t GetInt32(const std::string& key) const;
  int32_t GetInt32(const std::string& key, int32_t fallback) const;
  int32_t GetInt32(int64_t key) const;
  int32_t GetInt32(int64_t key, int32_t fallback) const;
  uint32_t GetUint32(const std::string& key) const;
  uint32_t GetUint32(const std::string& key, uint32_t fallback) const;
  uint32_t GetUint32(int64_t key) const;
  uint32_t GetUint32(int64_t key, uint32_t fallback) const;
  int64_t GetInteger(const std::string& key) const;
  int64_t GetInteger(const std::string& key, int64_t fallback) const;
  int64_t GetInteger(int64_t key) const;
  int64_t GetInteger(int64_t key, int64_t fallback) const;
  uint64_t GetUint64(const std::string& key) const;
  uint64_t GetUint64(const std::string& key, uint64_t fallback) const;
  uint64_t GetUint64(int64_t key) const;
  uint64_t GetUint64(int64_t key, uint64_t fallback) const;
  double GetDouble(const std::string& key) const;
  double GetDouble(const std::string& key, double fallback) const;
  double GetDouble(int64_t key) const;
  double GetDouble(int64_t key, double fallback) const;
  const void* GetPtr(const std::string& key) const;
  const void* GetPtr(const std::string& key, const void* fallback) const;
  const void* GetPtr(int64_t key) const;
  const void* GetPtr(int64_t key, const void* fallback) const;
  const char* GetCStr(const std::string& key) const;
  const char* GetCStr(const std::string& key, const char* fallback) const;
  const char* GetCStr(int64_t key) const;
  const char* GetCStr(int64_t key, const char* fallback) const;
  const wchar_t* GetWString(const std::string& key) const;
  const wchar_t* GetWString(const std::string& key, const wchar_t* fallback) const;
  const wchar_t* GetWString(int64_t key) const;
  const wchar_t* GetWString(int64_t key, const wchar_t* fallback) const;

  // A value that is present but not a string counts as missing. The forms
  // returning a reference may return `fallback` itself.
  std::string GetString(const std::string& key, std::string&& fallback) const;
  std::string GetString(int64_t key, std::string&& fallback) const;
  const std::string& GetString(const std::string& key, const std::string& fallback) const;
  const std::string& GetString(int64_t key, const std::string& fallback) const;
  const std::string& GetString(const std::string& key) const;
  const std::string& GetString(int64_t key) const;

 private:
  using StringCell = std::shared_ptr<std::string>;
  using WStringCell = std::shared_ptr<std::wstring>;

  // Payload views without a tag test.
  const std::string& ValueStr() const { return **StringCellPtr(); }
  const std::wstring& ValueWStr() const { return **WStringCellPtr(); }
  Array& ValueArray() const { return *reinterpret_cast<Array*>(bits_); }
  Map& ValueMap() const { return *reinterpret_cast<Map*>(bits_); }
  StringCell* StringCellPtr() const { return reinterpret_cast<StringCell*>(bits_); }
  WStringCell* WStringCellPtr() const { return reinterpret_cast<WStringCell*>(bits_); }

  void Copy(const Variant& other);
  void Release() noexcept;
  void Detach() noexcept { Init(); }
  std::string ToString() const;

  // The entry under `key` when this is a map, else null.
  const Variant* Find(const std::string& key) const;
  Variant& MutableKey(const std::string& key);
  Variant& MutableIndex(uint64_t index);
  Array* MutableArrayForAdd();

  VariantType type_ = VariantType::kNull;
  uint64_t bits_ = 0;
};

static_assert(sizeof(Variant) == 16);

HB_EXPORT std::string VariantToString(const Variant* value);
HB_EXPORT std::string VariantToStringWithout(const Variant* value,
                                             const std::set<std::string>& masked_keys);
HB_EXPORT void DumpVariant(const Variant& value);
HB_EXPORT std::map<std::string, std::string> VariantToStdMap(const Variant& value);

}  // namespace base::variant

#endif  // COMMON_VARIANT_VARIANT_H_
