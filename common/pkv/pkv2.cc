/*
 * Keeps typed values in a value file and finds them through key records in a key file, with an
 * in-memory index from each key to the offset of its record. A read goes from the index to the
 * record, then checks type, range and checksum before it decodes the bytes. A write normally fills
 * a block that no record names yet and only then points the key record at it, or appends a new
 * record for a new key. That order is what lets a kill leave either the old value or the new one.
 * Opening rebuilds the index and tells the allocator which blocks the records claim.
 */
#include "common/pkv/pkv2.h"

#include <atomic>
#include <cstring>

#include "common/log/logging.h"
#include "common/pkv/flatbuffers.h"
#include "common/pkv/key_record_scan.h"
#include "common/pkv/pkv_metadata.h"
#include "common/pkv/pkv_utils.h"
#include "common/utils/crypto_util.h"

namespace base::pkv {

namespace {

uint32_t Crc32(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(util::crypto::CRC32(data, size, 0));
}

// The bytes a value's block covers; a size past the largest block keeps its
// own length so that no live byte is ever freed.
uint64_t BlockLength(uint32_t value_size) {
  if (value_size > SpaceAllocator::kMaxBlockSize) return value_size;
  return uint64_t{1} << SpaceAllocator::OrderOf(value_size);
}

// A kill between two writes into the mapping must see them in program order.
void KeepOrder() { std::atomic_signal_fence(std::memory_order_release); }

template <typename T>
auto Printable(T value) {
  if constexpr (std::is_same_v<T, bool>) {
    return static_cast<int>(value);
  } else {
    return value;
  }
}

}  // namespace

PKV2::PKV2(const std::string& path, KVMemoryMappingPair* files) : AbstractPKV(path), files_(files) {
  fb::PKeyTemplate();
  // The allocator grows the value file through this callback. A failed append becomes -1 because
  // block offsets are signed here and a negative one means no block.
  allocator_ = std::make_unique<SpaceAllocator>([this](uint64_t size) {
    uint32_t offset = files_->value_mapping.AppendBytes(static_cast<size_t>(size));
    return offset == kAppendFailed ? int32_t{-1} : static_cast<int32_t>(offset);
  });
  allocator_->SetListener(this);
  // Comes last because loading ends by handing the claimed blocks to the allocator, which must
  // exist by then.
  LoadKeys();
}

void PKV2::LoadKeys() {
  KVMemoryMapping& keys = files_->key_mapping;
  DataRange range = keys.GetDataRange();
  if (range.begin == nullptr || range.end == nullptr) {
    HB_PKV_FATAL(this) << "load keys failed";
    return;
  }
  // The tests build on each other: the framing test comes before the length is used to verify the
  // table, and the table is verified before its name is followed. `report` only decides whether a
  // failure is logged, not the result.
  auto check = [this](const uint8_t* p, size_t left, bool report) {
    // With fewer than four bytes left there is no length to read, so the remaining count stands in
    // for it in the message.
    uint32_t n = left < sizeof(uint32_t) ? static_cast<uint32_t>(left)
                                         : flatbuffers::ReadScalar<uint32_t>(p);
    if (!KeyRecordFramed(p, left)) {
      if (report) HB_PKV_FATAL(this) << "invalid key: size = " << n;
      return false;
    }
    if (!fb::VerifyPKey(p + sizeof(uint32_t), n)) {
      if (report) HB_PKV_FATAL(this) << "verify key failed: size = " << n;
      return false;
    }
    // The anchor test and the index fill below use the name without a null test, so a record
    // without one is refused here.
    if (fb::Name(*fb::PKeyTable(const_cast<uint8_t*>(p))) == nullptr) {
      if (report) HB_PKV_FATAL(this) << "null key name";
      return false;
    }
    return true;
  };
  // One record per key, none smaller than that of an empty name: room for
  // every key at once, so the index never rehashes while it loads.
  const size_t most_records = static_cast<size_t>(range.end - range.begin) / fb::PKeyRecordSize(0);
  index_.reserve(index_.size() + most_records);
  std::vector<UsedSpan> spans;
  spans.reserve(most_records);
  // Every verified record has all its fields; the shape of the ones this
  // library writes pins them further.
  auto anchor = [](const uint8_t* p, size_t) {
    const flatbuffers::String* name = fb::Name(*fb::PKeyTable(const_cast<uint8_t*>(p)));
    size_t size = sizeof(uint32_t) + flatbuffers::ReadScalar<uint32_t>(p);
    return fb::PKeyRecordSize(name->size()) == size;
  };
  ScanKeyRecords(this, keys, check, anchor, [&](const uint8_t* p, uint32_t offset) {
    const flatbuffers::Table* table = fb::PKeyTable(const_cast<uint8_t*>(p));
    const flatbuffers::String* name = fb::Name(*table);
    // When two records carry the same key, the one visited later takes the index entry, while the
    // spans of both are still pushed and count as used. The new entry starts without a spare,
    // because spares are not recorded in the files.
    index_[std::string_view(name->c_str(), name->size())] = {offset};
    spans.push_back(
        {static_cast<int32_t>(fb::ValueOffset(*table)), BlockLength(fb::ValueSize(*table))});
  });
  HB_LOG_INFO << "key size = " << index_.size();
  // Whatever lies between kDataOffset and the used size without a span is free again. This is how
  // spare blocks and blocks orphaned by a kill come back.
  allocator_->Init(spans, metadata::kDataOffset, files_->value_mapping.GetUsedSize());
}

// Has three outcomes: no entry for an absent key, an entry without a table when the record offset
// is out of range, or all three fields. The setters test the table, not the entry, so a key whose
// record cannot be reached gets a new record like an absent one.
PKV2::Found PKV2::FindKey(const std::string& key) {
  Entry* entry = index_.Find(key);
  if (entry == nullptr) return {};
  uint8_t* record = files_->key_mapping.GetData(static_cast<int32_t>(entry->record));
  if (record == nullptr) return {entry, nullptr, nullptr};
  // Loading and appending checked that the whole record lies in the file.
  const uint8_t* end = record + sizeof(uint32_t) + flatbuffers::ReadScalar<uint32_t>(record);
  return {entry, fb::PKeyTable(record), end};
}

// Accepts a null table, so callers can pass on the result of FindKey untested. Getters are strict
// about the type; setters are not, because they need the old size and block even when the type is
// about to change.
PKV2::ValueBytes PKV2::GetValueBytes(const flatbuffers::Table* table, uint8_t type,
                                     bool strict_type) {
  if (table == nullptr) return {};
  uint8_t stored = fb::Type(*table);
  if (stored != type) {
    HB_PKV_FATAL(this) << "incompatible type: actual type = " << static_cast<int>(stored)
                       << ", expected type = " << static_cast<int>(type);
    if (strict_type) return {};
  }
  uint32_t size = fb::ValueSize(*table);
  uint8_t* p = files_->value_mapping.GetData(static_cast<int32_t>(fb::ValueOffset(*table)), size);
  if (p == nullptr) return {};
  // Covers the value's own bytes, not the unused tail of its block, so a block can be reused
  // without clearing what lies behind the new value.
  uint32_t computed = Crc32(p, size);
  if (computed != fb::Crc(*table)) {
    const flatbuffers::String* name = fb::Name(*table);
    HB_PKV_FATAL(this) << "test error: name = " << (name == nullptr ? "nullptr" : name->c_str())
                       << ", expected crc = " << static_cast<int32_t>(fb::Crc(*table))
                       << ", actual crc = " << static_cast<int32_t>(computed);
    return {};
  }
  return {p, size};
}

template <typename T>
T PKV2::Get(const std::string& key, uint8_t type, T default_value) {
  ValueBytes stored = GetValueBytes(FindKey(key).table, type, true);
  if (stored.data == nullptr) return default_value;
  constexpr uint32_t kSize = fb::ValueSizeOf<T>();
  // ReadValue gets only a pointer and cannot check the length itself, so the size recorded for the
  // value is compared first.
  if (stored.size != kSize) {
    HB_PKV_FATAL(this) << "incompatible size: key = " << key
                       << ", type = " << static_cast<int>(type) << ", expected size = " << kSize
                       << ", actual size = " << stored.size;
    return default_value;
  }
  return fb::ReadValue<T>(stored.data);
}

// Stores a fixed-size value. A type change goes through when both types have the same stored size;
// otherwise the set is refused and the old value stays. The size is compared only when the old
// value is readable: a damaged one is replaced whatever its size.
template <typename T>
void PKV2::Set(const std::string& key, uint8_t type, T value) {
  constexpr uint32_t kSize = fb::ValueSizeOf<T>();
  uint8_t bytes[sizeof(uint64_t)];
  fb::WriteValue(bytes, value);
  Found found = FindKey(key);
  if (found.table == nullptr) {
    InsertEntry(key, type, bytes, kSize);
    return;
  }
  // A stored value that fails its checksum may not be this key's block:
  // the new value goes to a fresh one and the old one stays until the next
  // open frees what no record claims.
  ValueBytes stored = GetValueBytes(found.table, type, false);
  if (stored.data == nullptr) {
    InsertValue(found, type, bytes, kSize);
    return;
  }
  if (stored.size != kSize) {
    HB_PKV_FATAL(this) << "incompatible size: key = " << key
                       << ", type = " << static_cast<int>(type) << ", expected size = " << kSize
                       << ", actual size = " << stored.size << ", value = " << Printable(value);
    return;
  }
  Replace(found, type, bytes, kSize, stored);
}

void PKV2::SetStringValue(const std::string& key, const std::string& value) {
  // The string and its zero byte, as c_str() holds them.
  const auto* bytes = reinterpret_cast<const uint8_t*>(value.c_str());
  // The terminating zero needs a byte too, so the longest accepted string has kMaxBlockSize - 1
  // bytes and fills the largest block exactly.
  if (value.size() >= SpaceAllocator::kMaxBlockSize) {
    HB_PKV_FATAL(this) << "alloc space failed: " << -1;
    return;
  }
  uint32_t needed = static_cast<uint32_t>(value.size()) + 1;
  Found found = FindKey(key);
  if (found.table == nullptr) {
    InsertEntry(key, kPKVValueTypeString, bytes, needed);
    return;
  }
  ValueBytes stored = GetValueBytes(found.table, kPKVValueTypeString, false);
  if (stored.data == nullptr) {
    InsertValue(found, kPKVValueTypeString, bytes, needed);
    return;
  }
  Replace(found, kPKVValueTypeString, bytes, needed, stored);
}

void PKV2::Replace(const Found& found, uint8_t type, const uint8_t* bytes, uint32_t size,
                   const ValueBytes& stored) {
  Entry& entry = *found.entry;
  // Read before RepointValue, which overwrites the offset in the record.
  int32_t old_offset = static_cast<int32_t>(fb::ValueOffset(*found.table));
  // Only a block that lies whole in the file was ever handed out; one a
  // damaged record claims past the end must not be used again.
  int64_t last = int64_t{old_offset} + static_cast<int64_t>(BlockLength(stored.size)) - 1;
  // The sum is taken in 64 bits because it can pass the signed range: offset 2147483640 with a
  // 16-byte block ends at 2147483655, above INT32_MAX, and the block is not reusable.
  bool reusable =
      last <= INT32_MAX && files_->value_mapping.CheckOffset(static_cast<int32_t>(last));
  uint32_t crc = 0;
  int32_t offset = WriteSpare(entry, bytes, size, &crc);
  // Allocation failure is not reported here because the in-place write below may still succeed.
  if (offset < 0) offset = WriteNewBlock(bytes, size, &crc, false);
  if (offset < 0) {
    // No room for a second block (a full disk): the old in-place write
    // keeps the set working, without the guarantee against a kill.
    if (SpaceAllocator::OrderOf(size) != SpaceAllocator::OrderOf(stored.size) ||
        !WriteInPlace(*found.table, type, bytes, size)) {
      HB_PKV_FATAL(this) << "alloc space failed: " << -1;
    }
    return;
  }
  // The switch from old to new. The bytes are already in their block, and the old block may be
  // given away only after this store.
  fb::RepointValue(*found.table, found.record_end, type, static_cast<uint32_t>(offset), size, crc);
  // Does nothing when WriteSpare has just used the spare, which clears it. It must run before the
  // old block becomes the spare, or the offset of an unused one would be lost.
  ReleaseSpare(entry);  // one of another block size
  if (!reusable) return;
  // Same-sized overwrites alternate between two blocks: the first moves the value from A to a new
  // B and keeps A, the second writes A and keeps B, with no further allocation.
  if (SpaceAllocator::OrderOf(size) == SpaceAllocator::OrderOf(stored.size)) {
    entry.spare = old_offset;
    entry.spare_size = stored.size;
  } else {
    allocator_->Release(old_offset, stored.size);  // a value that moved frees its block
  }
}

int32_t PKV2::WriteSpare(Entry& entry, const uint8_t* bytes, uint32_t size, uint32_t* crc) {
  bool fits = entry.spare >= 0 &&
              SpaceAllocator::OrderOf(entry.spare_size) == SpaceAllocator::OrderOf(size);
  if (!fits) return -1;
  uint8_t* q = files_->value_mapping.GetData(entry.spare, size);
  if (q == nullptr) return -1;
  std::memcpy(q, bytes, size);
  *crc = Crc32(q, size);
  // The caller repoints the record next, and that store must not be moved ahead of the bytes.
  KeepOrder();
  int32_t offset = entry.spare;
  // The block is about to hold the live value, so the entry must forget it; otherwise ReleaseSpare
  // would free it.
  entry.spare = -1;
  return offset;
}

void PKV2::ReleaseSpare(Entry& entry) {
  if (entry.spare < 0) return;
  allocator_->Release(entry.spare, entry.spare_size);
  entry.spare = -1;
}

// The checksum goes last. A kill before that leaves the old checksum over changed bytes, which the
// next read rejects unless they happen to match. The caller has made sure that the old and new
// sizes share a block order, so a longer value stays within its block.
bool PKV2::WriteInPlace(flatbuffers::Table& table, uint8_t type, const uint8_t* bytes,
                        uint32_t size) {
  // The whole new length must lie inside the file, not only the old one.
  uint8_t* p = files_->value_mapping.GetData(static_cast<int32_t>(fb::ValueOffset(table)), size);
  if (p == nullptr) return false;
  std::memcpy(p, bytes, size);
  KeepOrder();
  if (fb::ValueSize(table) != size) table.SetField<uint32_t>(fb::kValueSizeField, size, 0);
  if (fb::Type(table) != type) table.SetField<uint8_t>(fb::kTypeField, type, 0);
  KeepOrder();
  table.SetField<uint32_t>(fb::kCrcField, Crc32(p, size), 0);
  return true;
}

// Until the caller stores the offset, size and checksum in a key record, nothing names the block.
// A kill in between costs only its space, and only until the next open.
int32_t PKV2::WriteNewBlock(const uint8_t* bytes, uint32_t size, uint32_t* crc, bool report) {
  int32_t offset = allocator_->Allocate(size);
  if (offset < 0) {
    if (report) HB_PKV_FATAL(this) << "alloc space failed: " << offset;
    return -1;
  }
  uint8_t* q = files_->value_mapping.GetData(offset, size);
  if (q == nullptr) return -1;  // the block stays allocated until the next open
  std::memcpy(q, bytes, size);
  *crc = Crc32(q, size);
  KeepOrder();
  return offset;
}

// The value is written before the key record, so a key record never appears ahead of its bytes.
// When no block can be had, the key stays absent.
void PKV2::InsertEntry(const std::string& key, uint8_t type, const uint8_t* bytes, uint32_t size) {
  uint32_t crc = 0;
  int32_t offset = WriteNewBlock(bytes, size, &crc, true);
  if (offset >= 0) CreatePKey(key, static_cast<uint32_t>(offset), type, size, crc);
}

// Returns false with the record unchanged when no block can be written. The key's spare, if it has
// one, is left as it was.
bool PKV2::InsertValue(const Found& found, uint8_t type, const uint8_t* bytes, uint32_t size,
                       bool report) {
  uint32_t crc = 0;
  int32_t offset = WriteNewBlock(bytes, size, &crc, report);
  if (offset < 0) return false;
  fb::RepointValue(*found.table, found.record_end, type, static_cast<uint32_t>(offset), size, crc);
  return true;
}

void PKV2::CreatePKey(const std::string& key, uint32_t offset, uint8_t type, uint32_t size,
                      uint32_t crc) {
  // Written whole before the key file's used size covers it.
  std::vector<uint8_t> record(fb::PKeyRecordSize(key.size()));
  fb::WritePKeyRecord(record.data(), key, offset, size, crc, type);
  uint32_t record_offset = files_->key_mapping.Append(record.data(), record.size());
  if (record_offset == kAppendFailed) {
    HB_PKV_FATAL(this) << "insert key failed: " << key;
    return;
  }
  // Set only after the append succeeded, so the index never names a record that was not written.
  // Adding a key also ends the validity of entry pointers that FindKey returned earlier.
  index_[key] = {record_offset};
}

// Reads the type from the key record alone. A key with a damaged value still reports its type,
// while its getter returns the default.
int32_t PKV2::GetType(const std::string& key) {
  Found found = FindKey(key);
  return found.table == nullptr ? int32_t{kPKVValueTypeNone} : int32_t{fb::Type(*found.table)};
}

std::string PKV2::GetString(const std::string& key, const std::string& default_value) {
  ValueBytes stored = GetValueBytes(FindKey(key).table, kPKVValueTypeString, true);
  if (stored.data == nullptr) return default_value;
  const char* text = reinterpret_cast<const char*>(stored.data);
  // The search is bounded by the stored size, so a value without a zero byte is not read past its
  // end.
  const void* zero = std::memchr(text, 0, stored.size);
  if (zero != nullptr) return std::string(text, static_cast<const char*>(zero) - text);
  HB_PKV_FATAL(this) << "invalid string: strlen = " << stored.size
                     << ", data size = " << stored.size
                     << ", str = " << DamagedBytesPrefix(stored.data, stored.size);
  return std::string(text, stored.size - 1);
}

// Each typed getter must name the same C++ type and type constant as its setter, or Get finds a
// mismatch and returns the default.
int64_t PKV2::GetInt64(const std::string& key, int64_t default_value) {
  return Get<int64_t>(key, kPKVValueTypeInt64, default_value);
}

uint64_t PKV2::GetUInt64(const std::string& key, uint64_t default_value) {
  return Get<uint64_t>(key, kPKVValueTypeUInt64, default_value);
}

int32_t PKV2::GetInt32(const std::string& key, int32_t default_value) {
  return Get<int32_t>(key, kPKVValueTypeInt32, default_value);
}

uint32_t PKV2::GetUInt32(const std::string& key, uint32_t default_value) {
  return Get<uint32_t>(key, kPKVValueTypeUInt32, default_value);
}

bool PKV2::GetBool(const std::string& key, bool default_value) {
  return Get<bool>(key, kPKVValueTypeBool, default_value);
}

double PKV2::GetDouble(const std::string& key, double default_value) {
  return Get<double>(key, kPKVValueTypeDouble, default_value);
}

float PKV2::GetFloat(const std::string& key, float default_value) {
  return Get<float>(key, kPKVValueTypeFloat, default_value);
}

// The PKVStringSize argument has no effect here: a string that outgrows its block moves to a
// larger one.
void PKV2::SetString(const std::string& key, const std::string& value, PKVStringSize) {
  SetStringValue(key, value);
}

void PKV2::SetInt64(const std::string& key, int64_t value) {
  Set<int64_t>(key, kPKVValueTypeInt64, value);
}

void PKV2::SetUInt64(const std::string& key, uint64_t value) {
  Set<uint64_t>(key, kPKVValueTypeUInt64, value);
}

void PKV2::SetInt32(const std::string& key, int32_t value) {
  Set<int32_t>(key, kPKVValueTypeInt32, value);
}

void PKV2::SetUInt32(const std::string& key, uint32_t value) {
  Set<uint32_t>(key, kPKVValueTypeUInt32, value);
}

void PKV2::SetBool(const std::string& key, bool value) { Set<bool>(key, kPKVValueTypeBool, value); }

void PKV2::SetDouble(const std::string& key, double value) {
  Set<double>(key, kPKVValueTypeDouble, value);
}

void PKV2::SetFloat(const std::string& key, float value) {
  Set<float>(key, kPKVValueTypeFloat, value);
}

// Asks only the index, so a key whose value fails its checksum still counts as present.
bool PKV2::Contains(const std::string& key) { return index_.Contains(key); }

uint64_t PKV2::GetKeyCount() { return index_.size(); }

std::vector<std::string> PKV2::GetAllKeys() {
  std::vector<std::string> keys;
  keys.reserve(index_.size());
  for (const auto& entry : index_.entries()) keys.push_back(entry.key);
  return keys;
}

// Spare blocks are not part of the free size, since they have not been released to the allocator.
PKVStats PKV2::GetStats() { return files_->Stats(index_.size(), allocator_->GetFreeSize()); }

}  // namespace base::pkv
