#ifndef COMMON_UTILS_STRING_UTIL_H_
#define COMMON_UTILS_STRING_UTIL_H_

#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include "common/include/base_export.h"

// Text helpers: trimming, splitting, joining, replacing, prefix tests and
// conversions between UTF-8, wide strings and narrow code pages.
//
// Narrow strings hold UTF-8 unless a function says otherwise. wchar_t is 32
// bits here, so std::wstring holds UTF-32: one unit per code point, including
// those beyond U+FFFF. Lone surrogates and values above U+10FFFF are invalid
// in both directions. Conversions never throw and answer an empty string on
// any failure.
//
// Every function may be called from any thread; none keeps state.
namespace util::stringhelp {

// Appends the bytes of s to *out; false, and nothing appended, when out is
// null or s is empty.
HB_EXPORT bool AppendBufferString(std::vector<uint8_t>* out, const std::string& s);
// Byte-wise equality of two NUL-terminated strings; both must be non-null.
HB_EXPORT bool Equals(const char* lhs, const char* rhs);
// False for "", true when every byte is white space (isspace).
HB_EXPORT bool IsPureSpace(const std::string& text);
HB_EXPORT std::string Join(const std::vector<std::string>& parts, const std::string& separator);
// Empty text or separator: no parts. Empty parts between separators are kept;
// a trailing separator adds no empty last part ("a,b," -> "a", "b").
HB_EXPORT std::vector<std::string> Split(const std::string& text, const std::string& separator);
// Remove leading / trailing / both spaces (0x20 only; tabs and line ends stay).
HB_EXPORT void LeftTrim(std::string& text);
HB_EXPORT void RightTrim(std::string& text);
HB_EXPORT void Trim(std::string& text);
// Non-overlapping, left to right; inserted text is not searched again. An
// empty `from` leaves text unchanged.
HB_EXPORT void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
HB_EXPORT bool StartsWith(const std::string& text, const std::string& prefix);

// UTF-8 <-> wide (UTF-32). Malformed input gives "".
HB_EXPORT std::wstring StringToWString(const std::string& utf8);
HB_EXPORT std::string UnicodeToUtf8(const std::wstring& wide);
HB_EXPORT std::string UnicodeToUtf8(wchar_t character);

// Narrow text in the code page of `locale` to wide; "" unless the whole text
// converts. An embedded NUL ends the result. Windows code pages by number
// (936, ...) have no std::locale here: use CodePageToUnicode (codepage.h).
HB_EXPORT std::wstring LocaleToUnicode(const std::string& text, std::locale locale);
// Wide to the narrow code page of the user's default locale (std::locale("")).
HB_EXPORT std::string UnicodeToLocale(const std::wstring& wide);
// True only when lhs sorts after rhs, ignoring case, under the calling
// thread's locale. Malformed UTF-8 compares as "".
HB_EXPORT bool CompareLocalizedString(const std::string& lhs, const std::string& rhs);

}  // namespace util::stringhelp

#endif  // COMMON_UTILS_STRING_UTIL_H_
