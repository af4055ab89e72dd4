#ifndef CORE_NET_DNS_REQUEST_RECORD_CACHE_H_
#define CORE_NET_DNS_REQUEST_RECORD_CACHE_H_

// Per-host failure counts of the two dns types (0 primary, 1 secondary),
// shared by every dual resolver, and forgotten on every network change.
//
// The cache listens to the network manager (util::networkinfo), adding
// itself directly (the add may be called from any thread) at construction
// and again at every update, so it also hears a manager that did not exist
// yet at construction or was made again later.
//
// Thread safety: every operation from any thread; OnNetworkChanged arrives
// on the thread that initialised the network manager.

#include <cstdint>
#include <map>
#include <string>

#include "common/include/base_export.h"
#include "common/include/spin_flag.h"
#include "common/include/thread_annotations.h"
#include "common/utils/network_util.h"

namespace base::net {

struct DnsRequestRecord {
  virtual ~DnsRequestRecord() {}
  uint64_t primary_failed_count_ = 0;
  uint64_t secondary_failed_count_ = 0;
};

class HB_EXPORT DnsRequestRecordCache : public util::networkinfo::INetworkListener {
 public:
  DnsRequestRecordCache();
  virtual ~DnsRequestRecordCache();

  // Clears every record.
  void OnNetworkChanged(util::networkinfo::INetworkInfo* info) override;

  // Adds 1 to the type's count when failed, else takes 1 off (not below 0).
  // Type 1 is the secondary; any other the primary.
  void SaveOrUpdateRequestRecord(const std::string& host, int32_t type, bool failed,
                                 const std::string& connection_id);
  // Whether the host's primary failures outnumber its secondary ones.
  bool PreferSecondary(const std::string& host);

  // The process-wide cache, made on first use and never destroyed.
  static DnsRequestRecordCache* GetInstance();

 private:
  base::SpinFlag lock_;
  std::map<std::string, DnsRequestRecord> records_ HB_GUARDED_BY(lock_);
};

}  // namespace base::net

#endif  // CORE_NET_DNS_REQUEST_RECORD_CACHE_H_
