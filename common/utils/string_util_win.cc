// The locale-dependent text helpers. The file keeps the name it has in the
// Windows build because log lines carry it as their source.

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <vector>

#include "common/log/logging.h"
#include "common/utils/string_util.h"

namespace util::stringhelp {
namespace {

using WideFacet = std::codecvt<wchar_t, char, std::mbstate_t>;

std::wstring FoldCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

}  // namespace

std::wstring LocaleToUnicode(const std::string& text, std::locale locale) {
  try {
    const WideFacet& facet = std::use_facet<WideFacet>(locale);
    std::vector<wchar_t> buffer(text.size() + 1, L'\0');
    std::mbstate_t state{};
    const char* from_next = nullptr;
    wchar_t* to_next = nullptr;
    auto result = facet.in(state, text.data(), text.data() + text.size(), from_next, buffer.data(),
                           buffer.data() + buffer.size(), to_next);
    if (result != std::codecvt_base::ok || from_next != text.data() + text.size()) {
      return std::wstring();
    }
    return std::wstring(buffer.data());
  } catch (const std::exception&) {
    return std::wstring();
  }
}

std::string UnicodeToLocale(const std::wstring& wide) {
  try {
    std::locale user_locale("");
    const WideFacet& facet = std::use_facet<WideFacet>(user_locale);
    // Room for the longest narrow form: two bytes a character on the Windows
    // code pages, more for UTF-8 locales.
    size_t per_character = std::max(2, facet.max_length());
    std::vector<char> buffer(per_character * wide.size() + 2, '\0');
    std::mbstate_t state{};
    const wchar_t* from_next = nullptr;
    char* to_next = nullptr;
    auto result = facet.out(state, wide.data(), wide.data() + wide.size(), from_next, buffer.data(),
                            buffer.data() + buffer.size(), to_next);
    if (result != std::codecvt_base::ok || from_next != wide.data() + wide.size()) {
      return std::string();
    }
    return std::string(buffer.data());
  } catch (const std::exception&) {
    return std::string();
  }
}

bool CompareLocalizedString(const std::string& lhs, const std::string& rhs) {
  try {
    std::wstring left = FoldCase(StringToWString(lhs));
    std::wstring right = FoldCase(StringToWString(rhs));
    return std::wcscoll(left.c_str(), right.c_str()) > 0;
  } catch (const std::exception& e) {
    const char* what = e.what();
    HB_LOG_ERROR << "exception: what = " << (what != nullptr ? what : "nullptr");
    HB_LOG_ERROR << "lhs = " << lhs << ", rhs = " << rhs;
    return false;
  }
}

}  // namespace util::stringhelp
