#include "core/analyser/analytics.h"

#include <atomic>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/convert_util.h"
#include "common/utils/crypto_util.h"
#include "common/utils/string_util.h"
#include "common/utils/time_util.h"
#include "core/threading/looper_thread.h"

namespace base::analytics {
namespace {

// File-looper state.
std::shared_ptr<Analyser> s_analyser;
std::unique_ptr<Properties> s_default_params;
std::unique_ptr<std::vector<std::string>> s_experiment_ids;
SampleCheckInterceptor s_sample_check_interceptor;
// Written on callers' threads, read on the file looper.
std::atomic<bool> s_encrypted{false};

const char* const kPseudonymisedKeys[] = {"tiny_id", "self_tiny_id", "device_name", "app_uid",
                                          "idfa",    "openid",       "huddle_zorbi"};

// Every report and setting runs here, in the order it was made.
void RunOnFileLooper(std::function<void()> task) {
  base::threading::LooperThread::FileLooper()->RunOrPost(std::move(task));
}

bool Intercepted(const std::string& event_name, const Properties& properties) {
  return s_sample_check_interceptor && s_sample_check_interceptor(event_name, properties);
}

void Pseudonymise(Properties& map) {
  for (const char* key : kPseudonymisedKeys) {
    auto it = map.find(key);
    if (it != map.end() && !it->second.empty()) {
      it->second = util::crypto::Md5(it->second.data(), it->second.size());
    }
  }
  auto ip = map.find("client_ip");
  if (ip != map.end() && !ip->second.empty()) {
    std::vector<std::string> parts = util::stringhelp::Split(ip->second, ".");
    if (!parts.empty()) parts.back() = "0";
    ip->second = util::stringhelp::Join(parts, ".");
  }
}

void Enrich(Properties& map) {
  if (!s_default_params) return;
  map["unique_report_id"] = util::crypto::RandomBytes(16);
  for (const auto& [key, value] : *s_default_params) map[key] = value;
  map["log_timestamp"] =
      std::to_string(util::time::GetServerTimestampMsec(util::time::kClockSteady));
  if (s_encrypted.load()) Pseudonymise(map);
}

void SetExperimentList(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += "_" + id;
  text += "_";
  SetDefaultParam("expriment_id_list", text);
}

}  // namespace

void Initialize(std::shared_ptr<Analyser> analyser) {
  if (!analyser) {
    HB_LOG_FAULT << "analyser is nullptr";
    return;
  }
  // The installed-test runs with the installation, on the file looper, so a
  // second call never races with one still queued. Its line still names this
  // function, not the task.
  const char* function = HB_FUNCTION_NAME;
  RunOnFileLooper([analyser = std::move(analyser), function]() mutable {
    if (s_analyser) {
      if (base::log::GetLogLevel() >= 1) {
        ::__logwriter(1, __FILE__, __LINE__, function) << "s_analyser is not nullptr";
      }
      return;
    }
    s_default_params = std::make_unique<Properties>();
    s_experiment_ids = std::make_unique<std::vector<std::string>>();
    s_analyser = std::move(analyser);
    s_analyser->OnInitialize();
  });
}

void Uninitialize() {
  RunOnFileLooper([] {
    s_analyser.reset();
    s_default_params.reset();
    s_experiment_ids.reset();
    s_sample_check_interceptor = nullptr;
  });
}

void LogEvent(const std::string& event_name) { LogEventWithProperties(event_name, Properties()); }

void LogEventWithProperty(const std::string& event_name, const std::string& key,
                          const std::string& value) {
  LogEventWithProperties(event_name, Properties{{key, value}});
}

void LogEventWith2Properties(const std::string& event_name, const std::string& key1,
                             const std::string& value1, const std::string& key2,
                             const std::string& value2) {
  Properties properties;
  properties[key1] = value1;
  properties[key2] = value2;
  LogEventWithProperties(event_name, std::move(properties));
}

void LogEventWithProperties(const std::string& event_name, Properties&& properties) {
  RunOnFileLooper([event_name, properties = std::move(properties)] {
    if (Intercepted(event_name, properties)) return;
    HB_LOG_INFO << "LogEvent event_name [" << event_name << "]";
    Properties enriched = properties;
    Enrich(enriched);
    if (s_analyser) s_analyser->LogEvent(event_name, enriched);
  });
}

void LogQualityEventWithProperties(const std::string& event_name, int64_t kind,
                                   Properties&& properties) {
  RunOnFileLooper([event_name, kind, properties = std::move(properties)] {
    if (Intercepted(event_name, properties)) return;
    HB_LOG_INFO << "[ZRM REPORT] [" << event_name << "]";
    Properties copy = properties;
    Properties common_fields;
    Enrich(common_fields);
    if (s_analyser) s_analyser->LogQualityEvent(kind, event_name, copy, common_fields);
  });
}

void SetDefaultParam(const std::string& key, const std::string& value) {
  if (key.empty()) {
    HB_LOG_FAULT << "";
    return;
  }
  if (key == "encrypted") s_encrypted = value == "1";
  HB_LOG_INFO << "set default param [" << key << "]:[" << util::convert::ConvertSensitiveMask(value)
              << "]";
  RunOnFileLooper([key, value] {
    if (s_default_params) (*s_default_params)[key] = value;
  });
}

void SetSampleCheckInterceptor(SampleCheckInterceptor interceptor) {
  RunOnFileLooper([interceptor = std::move(interceptor)]() mutable {
    s_sample_check_interceptor = std::move(interceptor);
  });
}

void SetUserId(const std::string& id) {
  HB_LOG_INFO << "set user id " << util::convert::ConvertSensitiveMask(id);
  RunOnFileLooper([id] {
    if (s_analyser) s_analyser->SetUserId(id);
  });
}

void SetSessionId(const std::string& id) {
  HB_LOG_INFO << "set session id " << util::convert::ConvertSensitiveMask(id);
  RunOnFileLooper([id] {
    if (s_analyser) s_analyser->SetSessionId(id);
  });
}

void SetVipLevel(const std::string& level) {
  HB_LOG_INFO << "set vip level " << level;
  RunOnFileLooper([level] {
    if (s_analyser) s_analyser->SetVipLevel(level);
  });
}

void SetAppId(const std::string& id) {
  HB_LOG_INFO << id;
  RunOnFileLooper([id] {
    if (s_analyser) s_analyser->SetAppId(id);
  });
}

void UpdateExprimentId(const std::string& experiment_id) {
  RunOnFileLooper([experiment_id] {
    if (!s_analyser || !s_experiment_ids || experiment_id.empty()) return;
    for (const std::string& id : *s_experiment_ids) {
      if (id == experiment_id) return;
    }
    s_experiment_ids->push_back(experiment_id);
    SetExperimentList(*s_experiment_ids);
  });
}

void ActiveABTest(const std::string& experiment_id, const std::string& version) {
  if (experiment_id.empty() || version.empty()) {
    HB_LOG_ERROR << "empty experiment id or version. id[" << experiment_id << "], version["
                 << version << "]";
    return;
  }
  UpdateExprimentId(experiment_id);
  LogEventWithProperties("vnt_expimpression",
                         Properties{{"A137", "0"}, {"A148", experiment_id}, {"A149", version}});
  HB_LOG_INFO << "actvice expriment id[" << experiment_id << "], version[" << version << "]";
}

}  // namespace base::analytics
