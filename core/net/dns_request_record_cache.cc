#include "core/net/dns_request_record_cache.h"

#include <utility>

#include "common/include/mutex.h"
#include "common/log/logging.h"

namespace base::net {

DnsRequestRecordCache* DnsRequestRecordCache::GetInstance() {
  static DnsRequestRecordCache* const instance = new DnsRequestRecordCache();
  return instance;
}

DnsRequestRecordCache::DnsRequestRecordCache() { util::networkinfo::AddNetworkListener(this); }

DnsRequestRecordCache::~DnsRequestRecordCache() { util::networkinfo::RemoveNetworkListener(this); }

void DnsRequestRecordCache::OnNetworkChanged(util::networkinfo::INetworkInfo*) {
  HB_LOG_INFO << "Clear records";
  std::map<std::string, DnsRequestRecord> dropped;  // freed after the flag
  base::MutexLock hold(lock_);
  dropped.swap(records_);
}

void DnsRequestRecordCache::SaveOrUpdateRequestRecord(const std::string& host, int32_t type,
                                                      bool failed,
                                                      const std::string& connection_id) {
  // A manager made after this cache, or made again, hears it too. Answers
  // false, at the cost of one mutex, when already listening.
  util::networkinfo::AddNetworkListener(this);
  {
    base::MutexLock hold(lock_);
    DnsRequestRecord& record = records_[host];
    uint64_t& count = type == 1 ? record.secondary_failed_count_ : record.primary_failed_count_;
    if (failed) {
      ++count;
    } else if (count > 0) {
      --count;
    }
  }
  HB_LOG_INFO << "Update dns request record , host = " << host << ", DnsType = " << type
              << ", failed = " << failed << ", connection_id = " << connection_id;
}

bool DnsRequestRecordCache::PreferSecondary(const std::string& host) {
  base::MutexLock hold(lock_);
  auto found = records_.find(host);
  return found != records_.end() &&
         found->second.primary_failed_count_ > found->second.secondary_failed_count_;
}

}  // namespace base::net
