#include "common/include/guarded_value.h"
#include "core/net/http_downloader_internal.h"

namespace base::net::internal {
namespace {

base::GuardedValue<DownloaderSettings>& Settings() {
  static base::GuardedValue<DownloaderSettings> settings;
  return settings;
}

}  // namespace

bool SetDownloaderSettings(const DownloaderSettings& settings) {
  if (settings.connect_timeout_ms == 0 || settings.response_timeout_ms == 0) return false;
  Settings().Set(settings);
  return true;
}

DownloaderSettings GetDownloaderSettings() { return Settings().Get(); }

void ResetDownloaderSettings() { Settings().Set(DownloaderSettings()); }

}  // namespace base::net::internal
