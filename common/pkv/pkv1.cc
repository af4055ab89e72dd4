/*
 * A key-value store over two mapped files, holding strings, int64 and bool values. Construction
 * scans the key file into an in-memory index from key to the offset of its value record; a read
 * goes from the index through GetValue, which checks the record's range, checksum and table on
 * each call, and then decodes it. A set on an existing key writes a complete second value record
 * first and only then switches the key to it, so the index, the key file and the value file must
 * change in that order. Failures are reported and end in the default value or an unchanged store,
 * not in an exception.
 */
#include "common/pkv/pkv1.h"

#include <flatbuffers/flexbuffers.h>

#include <atomic>
#include <cstring>

#include "common/log/logging.h"
#include "common/pkv/key_record_scan.h"
#include "common/pkv/pkv1_records.h"
#include "common/pkv/pkv_metadata.h"
#include "common/pkv/pkv_utils.h"

namespace base::pkv {

namespace {
// Every record starts and ends on a four-byte boundary of its file.
constexpr uint32_t kAlignment = 4;

// A kill between two writes into the mapping must see them in program order.
void KeepOrder() { std::atomic_signal_fence(std::memory_order_release); }

// The integer a stored FlexBuffers value holds. A damaged file may hold a
// float there: one outside the int64 range (or not a number) is refused, as
// converting it is undefined.
bool ReadStoredInt64(const uint8_t* bytes, size_t size, int64_t* value) {
  const flexbuffers::Reference root = flexbuffers::GetRoot(bytes, size);
  if (root.IsFloat()) {
    const double d = root.AsDouble();
    // The test is negated so that NaN, which fails both comparisons, is refused as well. The lower
    // bound -2^63 is itself a valid int64; the upper bound is exclusive because 2^63 is one past
    // the largest int64.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  }
  *value = root.AsInt64();
  return true;
}

// The key-file offset of a key record's voffset field, when one aligned
// store can patch it; 0 otherwise.
uint32_t PatchableVOffset(const uint8_t* record, uint32_t record_offset) {
  const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(record + sizeof(uint32_t));
  const uint8_t* field = table->GetAddressOf(pkv1::kKeyVOffsetField);
  // A FlatBuffers table can leave a field out, and then there are no bytes in the record to patch.
  if (field == nullptr) return 0;
  // Only the field's distance from the record start counts, so `record` may be a buffer in memory
  // while `record_offset` is the place in the file. A record at 128 with the field 20 bytes in
  // gives 148, which is patchable; 22 bytes in gives 150 and so 0. Zero is free to mean "none",
  // since the size prefix puts a real field at 4 or later.
  uint32_t offset = record_offset + static_cast<uint32_t>(field - record);
  return offset % sizeof(uint32_t) == 0 ? offset : 0;
}

}  // namespace

// `files` is used at once by the load, so it must not be null even when its mappings hold no data.
PKV1::PKV1(const std::string& path, KVMemoryMappingPair* files) : AbstractPKV(path), files_(files) {
  LoadPKeys();
}

void PKV1::LoadPKeys() {
  KVMemoryMapping& keys = files_->key_mapping;
  DataRange range = keys.GetDataRange();
  // Without a data region the index stays empty, so every lookup misses and the getters return
  // their defaults.
  if (range.begin == nullptr || range.end == nullptr) {
    HB_PKV_FATAL(this) << "load keys failed";
    return;
  }
  // The framing test runs first, and the size prefix is read for the verifier only once it has
  // passed. With `report` false a bad record is refused silently.
  auto check = [this](const uint8_t* p, size_t left, bool report) {
    // Records are whole multiples of four bytes; anything else is damage
    // and would leave the next record unaligned.
    if (KeyRecordFramed(p, left) &&
        pkv1::VerifyKeyTable(p + sizeof(uint32_t), flatbuffers::ReadScalar<uint32_t>(p))) {
      return true;
    }
    if (report) {
      // With fewer than four bytes left there is no whole size prefix to read, so the leftover
      // count is logged instead: three stray bytes give "size = 3".
      uint32_t n = left < sizeof(uint32_t) ? static_cast<uint32_t>(left)
                                           : flatbuffers::ReadScalar<uint32_t>(p);
      HB_PKV_FATAL(this) << "invalid key: size = " << n;
    }
    return false;
  };
  // Resuming after damage only at a record as this library writes it: a key
  // and an aligned voffset into the value file's data region.
  auto anchor = [](const uint8_t* p, size_t) {
    // The table is read without a check here, so the bytes must already have passed `check`.
    const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(p + sizeof(uint32_t));
    uint32_t voffset = pkv1::KeyVOffset(*table);
    return table->GetAddressOf(pkv1::kKeyNameField) != nullptr &&
           voffset >= metadata::kDataOffset && voffset % kAlignment == 0;
  };
  ScanKeyRecords(this, keys, check, anchor, [this](const uint8_t* p, uint32_t offset) {
    const auto* table = flatbuffers::GetRoot<flatbuffers::Table>(p + sizeof(uint32_t));
    // Assignment lets a later record for the same key replace an earlier one. Such duplicates are
    // normal: InsertKey appends a second record when the first cannot be patched.
    index_[pkv1::KeyName(*table)] = {pkv1::KeyVOffset(*table), PatchableVOffset(p, offset), 0};
  });
  HB_LOG_INFO << "key size = " << index_.size();
}

// The -1 for an unknown key can go straight into GetValue, which answers a negative offset with
// null and no report, so a missing key is not logged as damage.
int32_t PKV1::IndexedOffset(const std::string& key) const {
  auto it = index_.find(key);
  return it == index_.end() ? -1 : static_cast<int32_t>(it->second.voffset);
}

// Returns a pointer into the mapped value file, not a copy, or null for a missing or damaged
// record. A record is a four-byte checksum, a four-byte size n, then n bytes of table. The checks
// build on each other: alignment, header in range, whole record in range, checksum, table
// structure, and last the payload.
const flatbuffers::Table* PKV1::GetValue(int32_t voffset) {
  if (voffset < 0) return nullptr;
  KVMemoryMapping& values = files_->value_mapping;
  if (voffset % kAlignment != 0) {
    HB_PKV_FATAL(this) << "invalid value record: voffset = " << voffset << ", unaligned";
    return nullptr;
  }
  uint8_t* record = values.GetData(voffset, pkv1::kValueHeaderSize);
  if (record == nullptr) return nullptr;
  const uint8_t* q = record + sizeof(uint32_t);
  uint32_t n = flatbuffers::ReadScalar<uint32_t>(q);
  if (n % kAlignment != 0) {
    HB_PKV_FATAL(this) << "invalid value record: voffset = " << voffset << ", size = " << n;
    return nullptr;
  }
  // The whole record, not only the checksummed part, must lie in range.
  if (!values.CheckBuffer(record, pkv1::kValueHeaderSize + size_t{n})) {
    HB_PKV_FATAL(this) << "invalid buffer: size = " << n << ", used size = " << values.GetUsedSize()
                       << ", file size = " << values.GetFileSize();
    return nullptr;
  }
  // The range test has to come before this, because the checksum runs over a length taken from the
  // record itself.
  uint32_t stored = flatbuffers::ReadScalar<uint32_t>(record);
  uint32_t computed = pkv1::RecordCrc(q, n);
  if (stored != computed) {
    HB_PKV_FATAL(this) << "test error: voffset = " << voffset
                       << ", expected crc = " << static_cast<int32_t>(stored)
                       << ", actual crc = " << static_cast<int32_t>(computed);
    return nullptr;
  }
  const uint8_t* buffer = q + sizeof(uint32_t);
  bool valid = pkv1::VerifyValueTable(buffer, n);
  const flatbuffers::Table* table =
      valid ? flatbuffers::GetRoot<flatbuffers::Table>(buffer) : nullptr;
  if (valid) {
    uint8_t type = pkv1::ValueType(*table);
    const flatbuffers::Vector<uint8_t>* data = pkv1::ValueData(*table);
    // Scalar payloads are verified here, which is why GetInt64, GetBool and SetValue decode them
    // without a null or size test. Strings are not covered, so GetString deals with absent data
    // and a missing terminator itself.
    if (type == kPKVValueTypeBool || type == kPKVValueTypeInt64) {
      valid = data != nullptr && data->size() >= pkv1::kMinScalarSize &&
              flexbuffers::VerifyBuffer(data->Data(), data->size());
    }
  }
  if (!valid) {
    HB_PKV_FATAL(this) << "invalid value record: voffset = " << voffset << ", size = " << n;
    return nullptr;
  }
  return table;
}

// The type comes from the value record, not the index, so a key whose record is damaged reports
// kPKVValueTypeNone although Contains still finds it.
int32_t PKV1::GetType(const std::string& key) {
  const flatbuffers::Table* table = GetValue(IndexedOffset(key));
  return table == nullptr ? int32_t{kPKVValueTypeNone} : int32_t{pkv1::ValueType(*table)};
}

std::string PKV1::GetString(const std::string& key, const std::string& default_value) {
  const flatbuffers::Table* table = GetValue(IndexedOffset(key));
  if (table == nullptr) return default_value;
  if (pkv1::ValueType(*table) != kPKVValueTypeString) {
    HB_PKV_FATAL(this) << "value is not a string: key = " << key;
    return default_value;
  }
  const flatbuffers::Vector<uint8_t>* data = pkv1::ValueData(*table);
  size_t size = data == nullptr ? 0 : data->size();
  const char* text = data == nullptr ? "" : reinterpret_cast<const char*>(data->Data());
  // Strings are stored padded with zeros, so the text ends at the first zero byte, and a value
  // with a zero inside reads back only up to it. The search is bounded by the data size, as
  // damaged data may hold no zero at all.
  const void* zero = size == 0 ? nullptr : std::memchr(text, 0, size);
  size_t length = zero == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(zero) - text);
  if (zero == nullptr) {
    HB_PKV_FATAL(this) << "invalid string: strlen = " << size << ", data size = " << size
                       << ", str = "
                       << DamagedBytesPrefix(reinterpret_cast<const uint8_t*>(text), size);
    // The last byte is the terminator's place, so it is dropped: 33 bytes without a zero give a
    // 32-byte string. Absent or empty data gives an empty string, not the default.
    length = size == 0 ? 0 : size - 1;
  }
  return std::string(text, length);
}

int64_t PKV1::GetInt64(const std::string& key, int64_t default_value) {
  const flatbuffers::Table* table = GetValue(IndexedOffset(key));
  if (table == nullptr) return default_value;
  uint8_t type = pkv1::ValueType(*table);
  // The type must match exactly; a stored bool is not converted.
  if (type != kPKVValueTypeInt64) {
    HB_PKV_FATAL(this) << "cannot get value with type " << static_cast<int>(kPKVValueTypeInt64)
                       << ", value's type should be " << static_cast<int>(type);
    return default_value;
  }
  const flatbuffers::Vector<uint8_t>* data = pkv1::ValueData(*table);
  int64_t value = 0;
  if (!ReadStoredInt64(data->Data(), data->size(), &value)) {
    HB_PKV_FATAL(this) << "damaged int64 value: key = " << key;
    return default_value;
  }
  return value;
}

bool PKV1::GetBool(const std::string& key, bool default_value) {
  const flatbuffers::Table* table = GetValue(IndexedOffset(key));
  if (table == nullptr) return default_value;
  uint8_t type = pkv1::ValueType(*table);
  if (type != kPKVValueTypeBool) {
    HB_PKV_FATAL(this) << "cannot get value with type " << static_cast<int>(kPKVValueTypeBool)
                       << ", value's type should be " << static_cast<int>(type);
    return default_value;
  }
  const flatbuffers::Vector<uint8_t>* data = pkv1::ValueData(*table);
  return flexbuffers::GetRoot(data->Data(), data->size()).AsBool();
}

// A statement of its own in each operation, so the report names it.
#define HB_PKV1_NOT_SUPPORTED(key) \
  HB_PKV_FATAL(this) << "not supported type in pkv1: key = " << (key) << ", type = #Type"

// This and the getters below return the default even when the key exists, and the matching setters
// store nothing.
uint64_t PKV1::GetUInt64(const std::string& key, uint64_t default_value) {
  HB_PKV1_NOT_SUPPORTED(key);
  return default_value;
}

int32_t PKV1::GetInt32(const std::string& key, int32_t default_value) {
  HB_PKV1_NOT_SUPPORTED(key);
  return default_value;
}

uint32_t PKV1::GetUInt32(const std::string& key, uint32_t default_value) {
  HB_PKV1_NOT_SUPPORTED(key);
  return default_value;
}

double PKV1::GetDouble(const std::string& key, double default_value) {
  HB_PKV1_NOT_SUPPORTED(key);
  return default_value;
}

float PKV1::GetFloat(const std::string& key, float default_value) {
  HB_PKV1_NOT_SUPPORTED(key);
  return default_value;
}

void PKV1::SetUInt64(const std::string& key, uint64_t) { HB_PKV1_NOT_SUPPORTED(key); }
void PKV1::SetInt32(const std::string& key, int32_t) { HB_PKV1_NOT_SUPPORTED(key); }
void PKV1::SetUInt32(const std::string& key, uint32_t) { HB_PKV1_NOT_SUPPORTED(key); }
void PKV1::SetDouble(const std::string& key, double) { HB_PKV1_NOT_SUPPORTED(key); }
void PKV1::SetFloat(const std::string& key, float) { HB_PKV1_NOT_SUPPORTED(key); }

#undef HB_PKV1_NOT_SUPPORTED

// The stored data has the full capacity plus one zero byte, whatever the text length, so a later
// string of the same class can reuse the record's layout. With a capacity of 32, a 40-byte value
// is reported and cut to its first 32 bytes, and 33 bytes are stored. The cut counts bytes and may
// split a multi-byte character.
void PKV1::SetString(const std::string& key, const std::string& value, PKVStringSize size) {
  uint64_t capacity = GetStringMaxSize(this, value.size(), size);
  size_t length = value.size();
  if (length > capacity) {
    HB_PKV_FATAL(this) << "string out of max length: string size = kString" << capacity
                       << ", value length = " << length;
    length = static_cast<size_t>(capacity);
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(capacity) + 1, 0);
  std::memcpy(bytes.data(), value.data(), length);
  SetValue(key, kPKVValueTypeString, bytes);
}

void PKV1::SetInt64(const std::string& key, int64_t value) {
  SetValue(key, kPKVValueTypeInt64, pkv1::EncodeInt64(value));
}

void PKV1::SetBool(const std::string& key, bool value) {
  SetValue(key, kPKVValueTypeBool, pkv1::EncodeBool(value));
}

void PKV1::SetValue(const std::string& key, uint8_t type, const std::vector<uint8_t>& bytes) {
  auto it = index_.find(key);
  const flatbuffers::Table* table =
      it == index_.end() ? nullptr : GetValue(static_cast<int32_t>(it->second.voffset));
  // A damaged record is treated like a missing key: new value and key records are appended, and
  // the key becomes readable again.
  if (table == nullptr) {
    AppendFresh(key, type, bytes);
    return;
  }
  uint8_t stored = pkv1::ValueType(*table);
  // While its record is readable a key keeps its type; a set with another type leaves the old
  // value in place.
  if (stored != type) {
    HB_PKV_FATAL(this) << "try to set a value with type " << static_cast<int>(stored) << " to type "
                       << static_cast<int>(type);
    return;
  }
  const flatbuffers::Vector<uint8_t>* data = pkv1::ValueData(*table);
  size_t capacity = data == nullptr ? 0 : data->size();
  // A FlexBuffers root is read from the end of its buffer: a narrower int
  // is written at the stored width so the root stays at the end.
  std::vector<uint8_t> write = bytes;
  // For example, 300 takes four bytes in the tightest FlexBuffers form and 5 takes three, so a 5
  // replacing that 300 is encoded again in four. An empty result means no encoding of that size,
  // and the value then gets a record of a new length.
  if (type == kPKVValueTypeInt64 && bytes.size() < capacity) {
    std::vector<uint8_t> widened =
        pkv1::EncodeInt64InSize(flexbuffers::GetRoot(bytes).AsInt64(), capacity);
    if (!widened.empty()) write = std::move(widened);
  }
  // A shorter string fits because zeros can fill the rest, while a scalar must match the length
  // exactly. Padding 33 bytes to a stored 65 also lets Replace take its same-length path.
  bool fits = type == kPKVValueTypeString ? write.size() <= capacity : write.size() == capacity;
  // A string keeps its size class; a grown value gets a record of its own.
  if (type == kPKVValueTypeString && fits) write.resize(capacity, 0);
  Replace(key, it->second, type, write, data, fits);
}

// Successive sets of one size alternate between two records, so the file stops growing after the
// first. With the value at 128, a set appends at 192 and keeps 128 as the spare; the next set
// overwrites 128, points the key there and keeps 192. `entry` must be the element of `index_` for
// `key`, as the result of InsertKey is read through it.
void PKV1::Replace(const std::string& key, Entry& entry, uint8_t type,
                   const std::vector<uint8_t>& data, const flatbuffers::Vector<uint8_t>* stored,
                   bool fits_in_place) {
  // Same length: the stored record with new data, without a builder.
  std::vector<uint8_t>& record = scratch_;
  bool same_length = stored != nullptr && stored->size() == data.size();
  if (!same_length || !CopyWithData(entry.voffset, *stored, data, record)) {
    record = pkv1::BuildValueRecord(type, data);
  }
  uint32_t target = WriteFreshRecord(entry, record);
  if (target == kAppendFailed) {
    // No room for a second record (a full disk): the old in-place write
    // keeps the set working, without the guarantee against a kill.
    if (fits_in_place) {
      WriteInPlace(entry.voffset, data);
    } else {
      HB_PKV_FATAL(this) << "insert value failed: type = " << static_cast<int>(type)
                         << ", size = " << record.size() - sizeof(uint32_t);
    }
    return;
  }
  // Saved now because both branches below overwrite the offset, and InsertKey also clears the
  // spare.
  uint32_t previous = entry.voffset;
  if (RepointKey(entry, target)) {
    entry.voffset = target;
  } else {
    InsertKey(key, target);
    // InsertKey returns nothing; an unchanged offset shows that its append failed. The key then
    // keeps its old value, and the new record is left as the spare for the next set.
    if (entry.voffset != target) {
      entry.spare = target;  // written, never pointed at
      return;
    }
  }
  entry.spare = previous;
}

// `data` must be as long as `stored`, since it is copied over the payload with no size test. The
// work is done in `record`, so the live record is not touched.
bool PKV1::CopyWithData(uint32_t voffset, const flatbuffers::Vector<uint8_t>& stored,
                        const std::vector<uint8_t>& data, std::vector<uint8_t>& record) {
  const uint8_t* start =
      files_->value_mapping.GetData(static_cast<int32_t>(voffset), pkv1::kValueHeaderSize);
  if (start == nullptr) return false;
  uint32_t n = flatbuffers::ReadScalar<uint32_t>(start + sizeof(uint32_t));
  size_t data_at = static_cast<size_t>(stored.Data() - start);
  record.assign(start, start + pkv1::kValueHeaderSize + n);  // checked by GetValue
  std::memcpy(record.data() + data_at, data.data(), data.size());
  // Computed after the payload copy, or it would cover the old data.
  flatbuffers::WriteScalar<uint32_t>(record.data(),
                                     pkv1::RecordCrc(record.data() + sizeof(uint32_t), n));
  return true;
}

uint32_t PKV1::WriteFreshRecord(const Entry& entry, const std::vector<uint8_t>& record) {
  KVMemoryMapping& values = files_->value_mapping;
  // The live record must never be the target, or a kill during the copy would damage the only
  // value the key points at.
  if (entry.spare != 0 && entry.spare != entry.voffset) {
    uint8_t* at = values.GetData(static_cast<int32_t>(entry.spare), record.size());
    // Only a spare of exactly the new length is reused, so the copy stays inside its slot: a
    // 72-byte record needs a stored size of 64 plus the 8-byte header. A spare of another size is
    // passed over, and Replace then forgets it in favour of the previous record.
    if (at != nullptr &&
        flatbuffers::ReadScalar<uint32_t>(at + sizeof(uint32_t)) + pkv1::kValueHeaderSize ==
            record.size()) {
      std::memcpy(at, record.data(), record.size());
      KeepOrder();
      return entry.spare;
    }
  }
  return values.Append(record.data(), record.size());
}

// Changes only the key file; the caller updates the index entry on true. On false nothing was
// written, and the caller appends a new key record instead.
bool PKV1::RepointKey(const Entry& entry, uint32_t voffset) {
  if (entry.voffset_field == 0) return false;
  uint8_t* field =
      files_->key_mapping.GetData(static_cast<int32_t>(entry.voffset_field), sizeof(uint32_t));
  if (field == nullptr) return false;
  KeepOrder();  // the whole value record first
  // One aligned store: a killed process has written all four bytes or none.
  __atomic_store_n(reinterpret_cast<uint32_t*>(field), flatbuffers::EndianScalar(voffset),
                   __ATOMIC_RELAXED);
  KeepOrder();
  return true;
}

void PKV1::WriteInPlace(uint32_t voffset, const std::vector<uint8_t>& data) {
  const flatbuffers::Table* table = GetValue(static_cast<int32_t>(voffset));
  const flatbuffers::Vector<uint8_t>* stored = table == nullptr ? nullptr : pkv1::ValueData(*table);
  if (stored == nullptr || stored->size() < data.size()) return;
  // The payload changes before the checksum, so a kill between the two can leave a record that
  // GetValue reports and refuses.
  std::memcpy(const_cast<uint8_t*>(stored->Data()), data.data(), data.size());
  UpdateCrc(voffset);
}

// The value goes first: stopping between the two appends leaves an unused value record, not a key
// that points at nothing.
void PKV1::AppendFresh(const std::string& key, uint8_t type, const std::vector<uint8_t>& bytes) {
  uint32_t offset = InsertValue(type, bytes);
  if (offset != kAppendFailed) InsertKey(key, offset);
}

// Only the header's range is checked here, so the record must have passed GetValue before, as it
// does in WriteInPlace.
void PKV1::UpdateCrc(uint32_t voffset) {
  uint8_t* record =
      files_->value_mapping.GetData(static_cast<int32_t>(voffset), pkv1::kValueHeaderSize);
  if (record == nullptr) return;
  const uint8_t* q = record + sizeof(uint32_t);
  flatbuffers::WriteScalar<uint32_t>(record,
                                     pkv1::RecordCrc(q, flatbuffers::ReadScalar<uint32_t>(q)));
}

uint32_t PKV1::InsertValue(uint8_t type, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> record = pkv1::BuildValueRecord(type, bytes);
  uint32_t offset = files_->value_mapping.Append(record.data(), record.size());
  if (offset == kAppendFailed) {
    HB_PKV_FATAL(this) << "insert value failed: type = " << static_cast<int>(type)
                       << ", size = " << record.size() - sizeof(uint32_t);
  }
  return offset;
}

void PKV1::InsertKey(const std::string& key, uint32_t voffset) {
  std::vector<uint8_t> record = pkv1::BuildKeyRecord(key, voffset);
  uint32_t offset = files_->key_mapping.Append(record.data(), record.size());
  if (offset == kAppendFailed) {
    HB_PKV_FATAL(this) << "insert key failed: " << key << ": voffset = " << voffset;
    return;
  }
  // The index changes only once the key record is in the file, so a failed append leaves any
  // earlier entry as it was.
  index_[key] = {voffset, PatchableVOffset(record.data(), offset), 0};
}

// Answers from the index alone, so it is true even for a key whose value record no longer passes
// GetValue.
bool PKV1::Contains(const std::string& key) { return index_.count(key) != 0; }

uint64_t PKV1::GetKeyCount() { return index_.size(); }

std::vector<std::string> PKV1::GetAllKeys() { return IndexKeys(index_); }

// The free size is given as zero; spare records are not counted.
PKVStats PKV1::GetStats() { return files_->Stats(index_.size(), 0); }

}  // namespace base::pkv
