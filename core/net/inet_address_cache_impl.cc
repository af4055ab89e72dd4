/*
 * Implements the process-wide address cache as a map from host to address list. Each operation
 * that changes a list collects its log lines locally, edits under the lock in an inner scope, and
 * writes the lines once that scope has closed. Reads return copies, so no caller holds a pointer
 * into the map.
 */
#include "core/net/inet_address_cache_impl.h"

#include "common/include/mutex.h"
#include "common/log/logging.h"
#include "common/utils/time_util.h"

namespace base::net {

InetAddressCache* InetAddressCache::GetInstance() {
  // Never destroyed: a looper thread still running at exit may use it.
  static InetAddressCache* const instance = new InetAddressCacheImpl();
  return instance;
}

InetAddressCacheImpl::InetAddressCacheImpl() = default;
InetAddressCacheImpl::~InetAddressCacheImpl() = default;

// The reference stays valid when other hosts are inserted, since unordered_map does not move its
// elements, but only while lock_ is held, because Clear may drop the list.
InetAddressList& InetAddressCacheImpl::ListOf(const std::string& host) {
  auto found = lists_.find(host);
  if (found == lists_.end()) found = lists_.emplace(host, InetAddressList(host)).first;
  return found->second;
}

void InetAddressCacheImpl::AddInReverse(InetAddressList& list,
                                        const std::vector<InetAddress>& addresses,
                                        AddressLogLines* lines) {
  // With duplicates the earliest element wins: a(ttl 1), b, a(ttl 2) adds a with 2, then b, then
  // refreshes a to 1, giving a, b.
  for (auto it = addresses.rbegin(); it != addresses.rend(); ++it) list.Add(*it, lines);
}

void InetAddressCacheImpl::SetAddressList(const std::string& host,
                                          const std::vector<InetAddress>& list) {
  AddressLogLines lines;
  {
    base::MutexLock hold(lock_);
    InetAddressList& addresses = ListOf(host);
    // Clearing and refilling under one lock keeps readers from seeing the emptied list.
    addresses.addresses_.clear();
    AddInReverse(addresses, list, &lines);
  }
  InetAddressList::WriteLines(lines);
}

void InetAddressCacheImpl::AddAddress(const std::string& host, const std::string& ip) {
  InetAddress address;
  address.ip = ip;
  address.ttl = 0;
  address.update_time = util::time::GetTimestampMsec();
  AddressLogLines lines;
  {
    base::MutexLock hold(lock_);
    ListOf(host).Add(address, &lines);
  }
  InetAddressList::WriteLines(lines);
}

void InetAddressCacheImpl::AddAddressList(const std::string& host,
                                          const std::vector<InetAddress>& list) {
  AddressLogLines lines;
  {
    base::MutexLock hold(lock_);
    AddInReverse(ListOf(host), list, &lines);
  }
  InetAddressList::WriteLines(lines);
}

void InetAddressCacheImpl::RemoveAddress(const std::string& host, const std::string& ip) {
  InetAddress address;
  address.ip = ip;
  AddressLogLines lines;
  {
    base::MutexLock hold(lock_);
    ListOf(host).Remove(address, &lines);
  }
  InetAddressList::WriteLines(lines);
}

std::unique_ptr<InetAddress> InetAddressCacheImpl::GetAddress(const std::string& host) {
  base::MutexLock hold(lock_);
  // Asking for an unknown host also creates its empty list, which HostCount then counts.
  const InetAddressList& list = ListOf(host);
  if (list.addresses_.empty()) return std::make_unique<InetAddress>(DefaultInetAddress());
  return std::make_unique<InetAddress>(list.addresses_.front());
}

void InetAddressCacheImpl::Clear() {
  HB_LOG_CP << "ClearCache";
  // Declared outside the locked scope so that the old lists are freed after the lock is released.
  std::unordered_map<std::string, InetAddressList> dropped;
  {
    base::MutexLock hold(lock_);
    dropped.swap(lists_);
  }
}

size_t InetAddressCacheImpl::HostCount() {
  base::MutexLock hold(lock_);
  return lists_.size();
}

}  // namespace base::net
