#ifndef COMMON_JSON_JSON_VALUE_H_
#define COMMON_JSON_JSON_VALUE_H_

// A thin handle over a reference-counted jansson value: parse JSON text,
// build documents, read by key and index, iterate over objects (in insertion
// order) and print compact one-line JSON.
//
//   base::json::JsonValue doc;
//   doc.ParseFromJson(text.data(), text.size(), 0);
//   int64_t id = doc["user"]["id"].AsInteger();
//   for (const auto& entry : doc) use(entry.first(), entry.second());
//
// A handle is empty or owns one reference. Handles from operator[] and from
// iterators reach into the same document, so changes through them change it.
// Wrong types read as zero values (0, 0.0, "", an empty handle); nothing
// throws.
//
// Thread-compatible: handles that share values (copies, handles into one
// document) must be used by one thread at a time, since jansson's reference
// counts and containers are not guarded.

#include <concepts>
#include <cstdint>
#include <string>

#include "common/include/base_export.h"

typedef struct json_t json_t;

namespace base::json {

// jansson's json_type order.
enum class JsonType : int {
  kObject = 0,
  kArray = 1,
  kString = 2,
  kInteger = 3,
  kReal = 4,
  kTrue = 5,
  kFalse = 6,
  kNull = 7,
};

class HB_EXPORT JsonValue {
 public:
  enum Result : int { kParsed = 0, kFailed = 1 };

  // Iterates over the keys of an object in insertion order; at the end at
  // once for anything else. Does not own the object: the handle it came from
  // must outlive it, and the object must not lose keys while iterating.
  class HB_EXPORT iterator {
   public:
    iterator(json_t* object, void* position) : object_(object), position_(position) {}

    bool operator!=(const iterator& other) const { return position_ != other.position_; }
    bool operator==(const iterator& other) const { return position_ == other.position_; }
    iterator& operator++();
    // For range-based for: the entry is the iterator itself.
    const iterator& operator*() const { return *this; }

    const char* first() const;  // key owned by jansson; null at the end
    JsonValue second() const;   // empty handle at the end

   private:
    json_t* object_;
    void* position_;
  };

  JsonValue() = default;
  JsonValue(int value);
  JsonValue(int64_t value);
  // NaN and infinities make an empty handle.
  JsonValue(double value);
  JsonValue(bool value);
  // Characters up to the first NUL; invalid UTF-8 makes an empty handle and
  // a null pointer makes the empty string.
  JsonValue(const char* text);
  JsonValue(const std::string& text);
  // kObject and kArray make empty containers; any other type logs and makes
  // an empty handle.
  explicit JsonValue(JsonType type);

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;
  bool IsInteger() const;
  bool IsReal() const;
  bool IsNumber() const;
  bool IsBoolean() const;
  bool IsTrue() const;
  bool IsFalse() const;
  bool IsNull() const;
  // kNull for an empty handle.
  JsonType type() const;

  bool AsBoolean() const { return IsTrue(); }
  int64_t AsInteger() const;  // 0 unless an integer (reals included)
  double AsReal() const;      // 0.0 unless a real (integers included)
  std::string AsString() const;
  size_t Size() const;  // element count of an array, else 0
  explicit operator bool() const { return AsBoolean(); }
  explicit operator int64_t() const { return AsInteger(); }
  explicit operator double() const { return AsReal(); }

  // Empty handles for a missing key, a non-object, or an index past the end.
  JsonValue operator[](const std::string& key) const;
  JsonValue operator[](const char* key) const;
  JsonValue operator[](uint64_t index) const;
  // Other integer types index too (a negative one is out of range).
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, uint64_t>) JsonValue operator[](
      T index) const {
    return (*this)[static_cast<uint64_t>(index)];
  }

  // Append to an array / set a key of an object; an empty handle first
  // becomes an empty array / object. True only when the value changed: false
  // for a handle of another kind (with a log line), for an empty item, an
  // invalid key, an item that is or holds the container, or an item nested so
  // deep that the container would pass the parser's depth limit (2048; both
  // logged). Only the item is seen: a container that already sits deep in
  // another is not, and printing refuses such a document instead.
  bool AddaJsonObject(const JsonValue& item);
  bool SetJsonObject(const char* key, const JsonValue& item);

  // Parses `length` bytes of `text` (no NUL needed; parsing stops at an
  // embedded one) with jansson's decoding `flags`, replacing the held value.
  // kFailed leaves the handle empty.
  Result ParseFromJson(const char* text, uint64_t length, uint64_t flags);
  // Compact one-line JSON with ", " and ": " separators; any value type may
  // be at the top. Empty for an empty handle, and for a document nested
  // deeper than the parser's limit (logged).
  std::string ToStyledString() const;

  iterator begin() const;
  iterator end() const;

 private:
  // Takes ownership of a reference jansson handed out.
  static JsonValue Adopt(json_t* value);
  // Takes a reference to `value` and gives back the one held before.
  void SetValue(json_t* value);
  // Whether `item` may go into this container (see AddaJsonObject).
  bool MayHold(const JsonValue& item) const;

  json_t* value_ = nullptr;
};

}  // namespace base::json

#endif  // COMMON_JSON_JSON_VALUE_H_
