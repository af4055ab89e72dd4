#ifndef COMMON_UTILS_CONSENT_KEYS_H_
#define COMMON_UTILS_CONSENT_KEYS_H_

// Registry keys (below HKEY_CURRENT_USER) that hold the camera and
// microphone consent.
namespace util::system {

inline constexpr char kConsentStoreKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore";
inline constexpr char kDeviceAccessGlobalKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\";
inline constexpr char kCameraConsentKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam";
inline constexpr char kCameraFallbackKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\"
    "{E5323777-F976-4f5b-9B55-B94699C46E44}";
inline constexpr char kMicrophoneConsentKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\"
    "microphone";
inline constexpr char kMicrophoneFallbackKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DeviceAccess\\Global\\"
    "{2EEF81BE-33FA-4800-9670-1CD474972C3F}";

}  // namespace util::system

#endif  // COMMON_UTILS_CONSENT_KEYS_H_
