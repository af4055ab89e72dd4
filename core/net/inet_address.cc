/*
 * Gives addresses their creation time, copy, move and comparison, and keeps one shared default
 * address.
 */
#include "core/net/inet_address.h"

#include <utility>

#include "common/utils/time_util.h"

namespace base::net {

namespace {
// Built while the library loads; reads the clock and nothing else.
const InetAddress kLoadTimeAddress;
}  // namespace

InetAddress::InetAddress() : update_time(util::time::GetTimestampMsec()) {}

InetAddress::InetAddress(const InetAddress& other) = default;
InetAddress& InetAddress::operator=(const InetAddress& other) = default;

// A moved-from string has an unspecified value, so the source's ip is cleared explicitly.
InetAddress::InetAddress(InetAddress&& other) noexcept
    : ip(std::move(other.ip)),
      expirable(other.expirable),
      ttl(other.ttl),
      update_time(other.update_time) {
  other.ip.clear();
  other.expirable = false;
  other.ttl = kDefaultAddressTtlMs;
  other.update_time = util::time::GetTimestampMsec();
}

InetAddress::~InetAddress() = default;

// Lets std::find locate an entry by ip even when its ttl or update_time differ.
bool InetAddress::operator==(const InetAddress& other) const { return ip == other.ip; }

const InetAddress& DefaultInetAddress() { return kLoadTimeAddress; }

}  // namespace base::net
