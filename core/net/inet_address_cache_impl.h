#ifndef CORE_NET_INET_ADDRESS_CACHE_IMPL_H_
#define CORE_NET_INET_ADDRESS_CACHE_IMPL_H_

// The address cache behind InetAddressCache::GetInstance: one map under a
// spin flag. Every operation does its map work under the flag and writes
// its log lines after releasing it.
//
// Thread safety: any thread.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/include/spin_flag.h"
#include "common/include/thread_annotations.h"
#include "core/net/inet_address_cache.h"
#include "core/net/inet_address_list.h"

namespace base::net {

class InetAddressCacheImpl : public InetAddressCache {
 public:
  InetAddressCacheImpl();
  ~InetAddressCacheImpl() override;

  void SetAddressList(const std::string& host, const std::vector<InetAddress>& list) override;
  void AddAddress(const std::string& host, const std::string& ip) override;
  void AddAddressList(const std::string& host, const std::vector<InetAddress>& list) override;
  void RemoveAddress(const std::string& host, const std::string& ip) override;
  std::unique_ptr<InetAddress> GetAddress(const std::string& host) override;
  void Clear() override;

  // How many hosts have a list, empty ones included.
  size_t HostCount();

 private:
  // The host's list, created empty when absent.
  InetAddressList& ListOf(const std::string& host) HB_REQUIRES(lock_);
  void AddInReverse(InetAddressList& list, const std::vector<InetAddress>& addresses,
                    AddressLogLines* lines) HB_REQUIRES(lock_);

  std::unordered_map<std::string, InetAddressList> lists_ HB_GUARDED_BY(lock_);
  base::SpinFlag lock_;
};

}  // namespace base::net

#endif  // CORE_NET_INET_ADDRESS_CACHE_IMPL_H_
