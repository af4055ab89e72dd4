#include "common/pkv/key_record_scan.h"

#include <flatbuffers/flatbuffers.h>

#include "common/log/logging.h"

namespace base::pkv {
namespace {

constexpr size_t kWord = sizeof(uint32_t);

uint32_t Length(const uint8_t* record) { return flatbuffers::ReadScalar<uint32_t>(record); }

class Scan {
 public:
  Scan(KVMemoryMapping& keys, const KeyRecordCheck& check, const KeyRecordAnchor& anchor)
      : range_(keys.GetDataRange()), check_(check), anchor_(anchor) {}

  const DataRange& range() const { return range_; }

  uint32_t OffsetOf(const uint8_t* p) const {
    return range_.data_offset + static_cast<uint32_t>(p - range_.begin);
  }

  bool Sound(const uint8_t* p, bool report) const {
    return p < range_.end && check_(p, static_cast<size_t>(range_.end - p), report);
  }

  // The end of a framed record, or null.
  const uint8_t* Next(const uint8_t* p) const {
    size_t left = static_cast<size_t>(range_.end - p);
    return KeyRecordFramed(p, left) ? p + kWord + Length(p) : nullptr;
  }

  // A record of the strict kind that ends the region or is followed by
  // another.
  bool Anchors(const uint8_t* p) const {
    if (!Strict(p)) return false;
    const uint8_t* next = Next(p);
    return next == range_.end || Strict(next);
  }

  // The first word offset in [from, to) where a sound record anchors; null.
  const uint8_t* FindAnchor(const uint8_t* from, const uint8_t* to) const {
    for (const uint8_t* q = from; q < to && q + kWord <= range_.end; q += kWord) {
      if (Anchors(q)) return q;
    }
    return nullptr;
  }

 private:
  bool Strict(const uint8_t* p) const {
    size_t left = static_cast<size_t>(range_.end - p);
    return p < range_.end && KeyRecordFramed(p, left) && check_(p, left, false) && anchor_(p, left);
  }

  DataRange range_;
  const KeyRecordCheck& check_;
  const KeyRecordAnchor& anchor_;
};

}  // namespace

bool KeyRecordFramed(const uint8_t* record, size_t left) {
  if (left < kWord) return false;
  uint32_t n = Length(record);
  return n <= left - kWord && n % kWord == 0;
}

void ScanKeyRecords(FatalErrorReporter* reporter, KVMemoryMapping& keys,
                    const KeyRecordCheck& check, const KeyRecordAnchor& anchor,
                    const KeyRecordVisit& visit) {
  Scan scan(keys, check, anchor);
  const uint8_t* end = scan.range().end;
  const uint8_t* p = scan.range().begin;
  bool sound = p < end && scan.Sound(p, true);
  while (p < end) {
    if (sound) {
      const uint8_t* next = scan.Next(p);
      visit(p, scan.OffsetOf(p));
      bool next_sound = next == end || scan.Sound(next, false);
      if (!next_sound) {
        // Either the next record is damaged or this one's length is; the
        // latter shows as sound records starting inside this one.
        const uint8_t* inside = scan.FindAnchor(p + kWord, next);
        if (inside != nullptr) {
          HB_PKV_FATAL(reporter) << "key record length damaged: offset = " << scan.OffsetOf(p)
                                 << ", size = " << Length(p) << ", next record at "
                                 << scan.OffsetOf(inside);
          p = inside;
          sound = true;
          continue;
        }
      }
      p = next;
      sound = next_sound || scan.Sound(p, true);
      continue;
    }
    const uint8_t* next = scan.Next(p);
    const uint8_t* resume = nullptr;
    if (next != nullptr && next > p && (next == end || scan.Anchors(next))) {
      HB_PKV_FATAL(reporter) << "skipped damaged key record: offset = " << scan.OffsetOf(p)
                             << ", size = " << Length(p);
      resume = next;
    } else {
      resume = scan.FindAnchor(p + kWord, end);
      if (resume != nullptr) {
        HB_PKV_FATAL(reporter) << "skipped damaged key bytes: offset = " << scan.OffsetOf(p)
                               << ", length = " << resume - p;
      }
    }
    if (resume == nullptr) {
      keys.DiscardFrom(scan.OffsetOf(p));
      return;
    }
    p = resume;
    sound = true;  // the end, or a record that anchors
  }
}

}  // namespace base::pkv
