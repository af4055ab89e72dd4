/*
 * Wraps jansson's reference-counted values in handles, each owning one reference or holding none.
 * Copies share the underlying value, so a container changed through one handle is changed for the
 * others. Lookups and iteration turn jansson's borrowed pointers into owned references through
 * SetValue, so a child outlives its parent's handle. Both ways of adding an item pass MayHold
 * first, which uses Walk to keep reference loops and excessive nesting out of the document;
 * printing repeats the depth check. Failures show as an empty handle, an empty string or false.
 */
#include "common/json/json_value.h"

#include <jansson.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/log/logging.h"

namespace base::json {
namespace {

// jansson's parser refuses text nested deeper; documents built in code keep
// to the same limit, since printing and freeing recurse once per level.
constexpr size_t kMaxDepth = JSON_PARSER_MAX_DEPTH;

// What one walk found. When either flag is set the walk ended early and `depth` is still 0, so the
// flags must be tested before it.
struct Reach {
  size_t depth = 0;  // nesting of containers, 0 for a scalar
  bool holds_target = false;
  bool too_deep = false;  // the walk stopped past kMaxDepth
};

// The children of one container, one at a time.
class ChildCursor {
 public:
  explicit ChildCursor(json_t* container)
      : container_(container),
        position_(json_is_object(container) ? json_object_iter(container) : nullptr) {}

  json_t* container() const { return container_; }
  // Greatest depth among the children finished so far; the container's own depth is one more.
  size_t deepest = 0;

  json_t* Next() {
    if (json_is_object(container_)) {
      if (position_ == nullptr) return nullptr;
      json_t* child = json_object_iter_value(position_);
      // Advances before the child is handed out, so the cursor already stands on the next sibling
      // when the walk comes back from that child.
      position_ = json_object_iter_next(container_, position_);
      return child;
    }
    return index_ < json_array_size(container_) ? json_array_get(container_, index_++) : nullptr;
  }

 private:
  json_t* container_;
  void* position_;
  size_t index_ = 0;
};

// Walks `root` without recursion: its nesting depth, and whether `target`
// lies in it. A container shared by several parents is walked once.
Reach Walk(json_t* root, const json_t* target) {
  Reach reach;
  if (!json_is_object(root) && !json_is_array(root)) return reach;
  // Depths of finished containers that may turn up again. Without it, a document whose levels each
  // hold the next one twice would take twice the steps per level. Target need not be searched for
  // again in these: finding it would have ended the walk.
  std::unordered_map<const json_t*, size_t> shared_depths;
  std::vector<ChildCursor> path;
  // Answers false to stop the whole walk. Scalars and already measured containers answer true
  // without being pushed; a new container goes on the path and is visited next.
  auto enter = [&](json_t* node) {
    if (node == target) {
      reach.holds_target = true;
      return false;
    }
    if (!json_is_object(node) && !json_is_array(node)) return true;
    if (auto known = shared_depths.find(node); known != shared_depths.end()) {
      if (!path.empty()) path.back().deepest = std::max(path.back().deepest, known->second);
      return true;
    }
    // The path holds the open ancestors, so its size is the nesting level. This bound also ends a
    // walk that would otherwise circle in a loop.
    if (path.size() == kMaxDepth) {
      reach.too_deep = true;
      return false;
    }
    path.emplace_back(node);
    return true;
  };
  if (!enter(root)) return reach;
  while (!path.empty()) {
    if (json_t* child = path.back().Next()) {
      if (!enter(child)) return reach;
      continue;
    }
    // All children are done. For [[1]] the inner array ends with deepest 0 and gets depth 1; the
    // outer one then has deepest 1 and gets depth 2.
    const size_t depth = path.back().deepest + 1;
    const json_t* done = path.back().container();
    // Only a value held more than once can be met again.
    if (done->refcount > 1) shared_depths.emplace(done, depth);
    path.pop_back();
    if (path.empty()) {
      reach.depth = depth;
    } else {
      path.back().deepest = std::max(path.back().deepest, depth);
    }
  }
  return reach;
}

}  // namespace

// type() casts jansson's type number straight to JsonType, so the two enumerations must agree.
static_assert(static_cast<int>(JsonType::kObject) == JSON_OBJECT);
static_assert(static_cast<int>(JsonType::kNull) == JSON_NULL);
static_assert(static_cast<int>(JsonType::kReal) == JSON_REAL);

// Takes over the caller's reference without adding one; SetValue is for borrowed pointers.
JsonValue JsonValue::Adopt(json_t* value) {
  JsonValue handle;
  handle.value_ = value;
  return handle;
}

// Takes the new reference before dropping the old one, since releasing the previous value could
// free `value` when it is that value or a child of it. Null is accepted and empties the handle.
void JsonValue::SetValue(json_t* value) {
  json_t* previous = value_;
  value_ = json_incref(value);
  json_decref(previous);
}

JsonValue::JsonValue(int value) : value_(json_integer(value)) {}
JsonValue::JsonValue(int64_t value) : value_(json_integer(value)) {}
// jansson has no NaN or infinity: for those the handle ends up empty.
JsonValue::JsonValue(double value) : value_(json_real(value)) {}
JsonValue::JsonValue(bool value) : value_(json_boolean(value)) {}
JsonValue::JsonValue(const char* text) : value_(json_string(text != nullptr ? text : "")) {}
JsonValue::JsonValue(const std::string& text) : value_(json_string(text.c_str())) {}

JsonValue::JsonValue(JsonType type) {
  switch (type) {
    case JsonType::kObject:
      value_ = json_object();
      break;
    case JsonType::kArray:
      value_ = json_array();
      break;
    default:
      HB_LOG_FAULT << "unexpected jansson type";
      break;
  }
}

JsonValue::JsonValue(const JsonValue& other) : value_(json_incref(other.value_)) {}
JsonValue::JsonValue(JsonValue&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  SetValue(other.value_);  // safe on itself: the reference is taken first
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    json_t* previous = std::exchange(value_, std::exchange(other.value_, nullptr));
    json_decref(previous);
  }
  return *this;
}

JsonValue::~JsonValue() { json_decref(value_); }

bool JsonValue::IsObject() const { return json_is_object(value_); }
bool JsonValue::IsArray() const { return json_is_array(value_); }
bool JsonValue::IsString() const { return json_is_string(value_); }
bool JsonValue::IsInteger() const { return json_is_integer(value_); }
bool JsonValue::IsReal() const { return json_is_real(value_); }
bool JsonValue::IsNumber() const { return json_is_number(value_); }
bool JsonValue::IsBoolean() const { return json_is_boolean(value_); }
bool JsonValue::IsTrue() const { return json_is_true(value_); }
bool JsonValue::IsFalse() const { return json_is_false(value_); }
bool JsonValue::IsNull() const { return json_is_null(value_); }

// An empty handle reports kNull here, while IsNull() is true only for an actual JSON null.
JsonType JsonValue::type() const {
  return value_ != nullptr ? static_cast<JsonType>(json_typeof(value_)) : JsonType::kNull;
}

int64_t JsonValue::AsInteger() const { return json_integer_value(value_); }
// Does not convert: an integer value such as 3 answers 0.0, because jansson reads only reals here.
double JsonValue::AsReal() const { return json_real_value(value_); }

std::string JsonValue::AsString() const {
  const char* text = json_string_value(value_);
  return text != nullptr ? std::string(text) : std::string();
}

// Counts array elements; an object answers 0 however many keys it has.
size_t JsonValue::Size() const { return json_array_size(value_); }

JsonValue JsonValue::operator[](const std::string& key) const { return (*this)[key.c_str()]; }

// A missing key or a value that is not an object gives an empty handle. Adding to that handle
// creates a container of its own, which is not attached to this object.
JsonValue JsonValue::operator[](const char* key) const {
  JsonValue handle;
  if (key != nullptr) handle.SetValue(json_object_get(value_, key));
  return handle;
}

JsonValue JsonValue::operator[](uint64_t index) const {
  JsonValue handle;
  handle.SetValue(json_array_get(value_, index));
  return handle;
}

bool JsonValue::AddaJsonObject(const JsonValue& item) {
  // Only an empty handle becomes an array; a JSON null stays null and jansson refuses the append
  // below. The new array remains even if the item is then refused.
  if (value_ == nullptr) value_ = json_array();
  if (!IsArray() && !IsNull()) {
    HB_LOG_FAULT << "value type is not array";
    return false;
  }
  if (!MayHold(item)) return false;
  // jansson drops the reference it is given when it refuses the item.
  return json_array_append_new(value_, json_incref(item.value_)) == 0;
}

bool JsonValue::SetJsonObject(const char* key, const JsonValue& item) {
  if (value_ == nullptr) value_ = json_object();
  if (!IsObject() && !IsNull()) {
    HB_LOG_FAULT << "value type is not object";
    return false;
  }
  if (!MayHold(item)) return false;
  // An existing entry under `key` is replaced. As with the append, jansson consumes the extra
  // reference whether or not it succeeds.
  return json_object_set_new(value_, key, json_incref(item.value_)) == 0;
}

// Guards against loops, which reference counting could never free, and against nesting beyond
// kMaxDepth.
bool JsonValue::MayHold(const JsonValue& item) const {
  // jansson refuses the container itself; only the indirect case is ours.
  if (item.value_ == value_) return true;
  const Reach reach = Walk(item.value_, value_);
  if (reach.holds_target) {
    HB_LOG_FAULT << "item already holds the container";
    return false;
  }
  // The container adds one level: an item of depth kMaxDepth - 1 still fits, one of depth
  // kMaxDepth does not.
  if (reach.too_deep || reach.depth + 1 > kMaxDepth) {
    HB_LOG_FAULT << "item nested too deep";
    return false;
  }
  return true;
}

JsonValue::Result JsonValue::ParseFromJson(const char* text, uint64_t length, uint64_t flags) {
  // json_loads needs a terminated string, whereas `text` is bounded by `length`; hence the copy.
  std::string copy;
  if (text != nullptr) copy.assign(text, length);
  json_t* parsed = json_loads(copy.c_str(), flags, nullptr);
  // The old value is dropped even when parsing fails, leaving the handle empty.
  json_decref(std::exchange(value_, parsed));
  return parsed != nullptr ? kParsed : kFailed;
}

std::string JsonValue::ToStyledString() const {
  if (value_ == nullptr) return std::string();
  // A container may have grown deep below one that was added earlier.
  if (Walk(value_, nullptr).too_deep) {
    HB_LOG_FAULT << "value nested too deep to print";
    return std::string();
  }
  // JSON_ENCODE_ANY lets a bare scalar be printed; by default jansson accepts only arrays and
  // objects at the top.
  char* text = json_dumps(value_, JSON_ENCODE_ANY);
  if (text == nullptr) return std::string();
  std::string result(text);
  // The text comes from jansson's allocator, which the host may have replaced.
  json_malloc_t allocate = nullptr;
  json_free_t release = nullptr;
  json_get_alloc_funcs(&allocate, &release);
  release(text);
  return result;
}

// For an empty object or a value that is not an object the position is null, the same as end()'s,
// so a loop runs zero times.
JsonValue::iterator JsonValue::begin() const { return iterator(value_, json_object_iter(value_)); }

JsonValue::iterator JsonValue::end() const { return iterator(value_, nullptr); }

JsonValue::iterator& JsonValue::iterator::operator++() {
  // jansson answers null after the last entry, which is the end position.
  position_ = json_object_iter_next(object_, position_);
  return *this;
}

const char* JsonValue::iterator::first() const { return json_object_iter_key(position_); }

JsonValue JsonValue::iterator::second() const {
  JsonValue handle;
  handle.SetValue(json_object_iter_value(position_));
  return handle;
}

}  // namespace base::json
