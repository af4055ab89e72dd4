#ifndef CORE_ANALYSER_ANALYTICS_H_
#define CORE_ANALYSER_ANALYTICS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/include/base_export.h"
#include "common/include/support_weak_shared_from_this.h"

// The reporting front end. The host installs one sink; reports from any
// thread run on the process-wide file looper, one at a time, where they are
// enriched (a random report id, the default parameters, the server time,
// optionally pseudonymised identifiers) and handed to the sink. The sink is
// only ever called on the file looper. The front end sends nothing itself.
namespace base::analytics {

using Properties = std::map<std::string, std::string>;

// Implemented by the host. Every call arrives on the file looper.
class HB_EXPORT Analyser : public base::support_weak_shared_from_this<Analyser> {
 public:
  Analyser() = default;
  Analyser(const Analyser&) = default;
  virtual ~Analyser() = default;

  virtual void OnInitialize() = 0;
  virtual void SetUserId(const std::string& id) = 0;
  virtual void SetSessionId(const std::string& id) = 0;
  virtual void SetVipLevel(const std::string& level) = 0;
  virtual void SetAppId(const std::string& id) = 0;
  virtual void LogEvent(const std::string& event_name, Properties& properties) = 0;
  virtual void LogQualityEvent(int64_t kind, const std::string& event_name, Properties& properties,
                               Properties& common_fields) = 0;
};

// A plain record for the host; the library never reads it.
struct HB_EXPORT AnalyticsSettings {
  std::string app_id;
  std::string app_version;
  std::string channel;
  std::string device_id;
  std::string device_model;
  std::string os_name;
  std::string os_version;
  std::string user_id;
  std::string session_id;
  std::string report_url;
  std::string log_dir;
  bool debug = false;
  std::string region;
  std::string language;
  bool encrypted = false;
};

using SampleCheckInterceptor =
    std::function<bool(const std::string& event_name, const Properties& properties)>;

// Installs the sink on the file looper; refused (level 1) for a null sink or
// while one is installed.
HB_EXPORT void Initialize(std::shared_ptr<Analyser> analyser);
HB_EXPORT void Uninitialize();

HB_EXPORT void LogEvent(const std::string& event_name);
HB_EXPORT void LogEventWithProperty(const std::string& event_name, const std::string& key,
                                    const std::string& value);
HB_EXPORT void LogEventWith2Properties(const std::string& event_name, const std::string& key1,
                                       const std::string& value1, const std::string& key2,
                                       const std::string& value2);
HB_EXPORT void LogEventWithProperties(const std::string& event_name, Properties&& properties);
HB_EXPORT void LogQualityEventWithProperties(const std::string& event_name, int64_t kind,
                                             Properties&& properties);

// "encrypted" = "1" switches pseudonymisation on at once, on the caller's
// thread; the value is stored on the file looper.
HB_EXPORT void SetDefaultParam(const std::string& key, const std::string& value);
HB_EXPORT void SetSampleCheckInterceptor(SampleCheckInterceptor interceptor);
HB_EXPORT void SetUserId(const std::string& id);
HB_EXPORT void SetSessionId(const std::string& id);
HB_EXPORT void SetVipLevel(const std::string& level);
HB_EXPORT void SetAppId(const std::string& id);
// Runs on the file looper; nothing happens without an installed sink.
HB_EXPORT void UpdateExprimentId(const std::string& experiment_id);
HB_EXPORT void ActiveABTest(const std::string& experiment_id, const std::string& version);

}  // namespace base::analytics

#endif  // CORE_ANALYSER_ANALYTICS_H_
