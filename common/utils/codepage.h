#ifndef COMMON_UTILS_CODEPAGE_H_
#define COMMON_UTILS_CODEPAGE_H_

#include <string>

// Conversions between Windows code pages, named by number (936, 437, 1252,
// 65001 ...), and wide text, through glibc's iconv. They stand in for the
// std::locale(".936") form, which glibc does not have. 936 maps as "CP936".
//
// "" on any failure: an unknown code page, input that is invalid in its
// encoding, or text the target cannot represent. As with LocaleToUnicode, an
// embedded NUL ends the result. Any thread; no shared state.
namespace util::stringhelp {

std::wstring CodePageToUnicode(const std::string& text, unsigned int code_page);
std::string UnicodeToCodePage(const std::wstring& wide, unsigned int code_page);

// The iconv name of a code page: "UTF-8" for 65001, "CP936" for 936.
std::string CodePageCharset(unsigned int code_page);

}  // namespace util::stringhelp

#endif  // COMMON_UTILS_CODEPAGE_H_
