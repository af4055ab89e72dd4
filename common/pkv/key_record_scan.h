#ifndef COMMON_PKV_KEY_RECORD_SCAN_H_
#define COMMON_PKV_KEY_RECORD_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/pkv/kv_memory_mapping.h"
#include "common/pkv/pkv_fatal_error.h"

// The load of a key file, shared by both formats: key records are a uint32
// length n and n bytes, back to back from the data offset to the used size.
// One damaged record costs that record, not the ones after it:
// - a damaged record whose extent is still known (its length fits and the
//   record after it is sound, or it ends the region) is skipped, reported;
// - otherwise the bytes up to the next offset where two sound records follow
//   each other (or one ends the region) are skipped, reported;
// - when no sound record follows, the region is cut back to the damage, so
//   later appends land where the next load reads them.
// A sound record whose successor is damaged but whose own bytes hold the
// start of two sound records has a damaged length: it is read, and the scan
// goes on from there. Runs on the store's thread (no locks).
namespace base::pkv {

// Whether the record at `record` (its length field), with `left` bytes up to
// the end of the region, is sound; reports why not when `report` is set.
using KeyRecordCheck = std::function<bool(const uint8_t* record, size_t left, bool report)>;
// A stricter test for where records resume after damage: a record that
// this library writes (every field present), so that bytes inside a record
// are not taken for one. Never reports.
using KeyRecordAnchor = std::function<bool(const uint8_t* record, size_t left)>;
// Called for each sound record with its offset in the key file.
using KeyRecordVisit = std::function<void(const uint8_t* record, uint32_t offset)>;

void ScanKeyRecords(FatalErrorReporter* reporter, KVMemoryMapping& keys,
                    const KeyRecordCheck& check, const KeyRecordAnchor& anchor,
                    const KeyRecordVisit& visit);

// The framing every record of both formats has: a length that fits in
// `left` and is a whole number of four-byte words.
bool KeyRecordFramed(const uint8_t* record, size_t left);

}  // namespace base::pkv

#endif  // COMMON_PKV_KEY_RECORD_SCAN_H_
