/*
 * Edits one host's address list and queues the log lines those edits call for. Lines pass a level
 * filter when queued, and are written later by a separate call that needs no list.
 */
#include "core/net/inet_address_list.h"

#include <algorithm>
#include <utility>

#include "common/log/logging.h"

namespace base::net {

InetAddressList::InetAddressList(std::string host) : host_(std::move(host)) {}

InetAddressList::~InetAddressList() = default;

void InetAddressList::Add(const InetAddress& address, AddressLogLines* lines) {
  if (address.ip.empty()) {
    Note(3, host_ + ": invalid ip: " + address.ip, lines);
    return;
  }
  auto listed = std::find(addresses_.begin(), addresses_.end(), address);
  if (listed != addresses_.end()) {
    // The caller's expirable value is not taken over, so a refresh cannot change whether the entry
    // expires.
    listed->ttl = address.ttl;
    listed->update_time = address.update_time;
    return;
  }
  addresses_.push_back(address);
  Note(6, host_ + ": " + address.ip, lines);
}

void InetAddressList::Remove(const InetAddress& address, AddressLogLines* lines) {
  if (address.ip.empty()) {
    Note(3, host_ + ": invalid ip: " + address.ip, lines);
    return;
  }
  auto listed = std::find(addresses_.begin(), addresses_.end(), address);
  if (listed == addresses_.end()) return;
  // Add keeps one entry per ip, so erasing a single match is enough.
  addresses_.erase(listed);
  Note(6, host_ + ": " + address.ip, lines);
}

void InetAddressList::Note(int level, const std::string& text, AddressLogLines* lines) const {
  // Only what the log will keep: the cache's hot path runs at level 5.
  if (base::log::GetLogLevel() >= level) lines->push_back({level, text});
}

void InetAddressList::WriteLines(const AddressLogLines& lines) {
  for (const AddressLogLine& line : lines) HB_LOG(line.level) << line.text;
}

}  // namespace base::net
