#ifndef PLATFORM_CLIPBOARD_H_
#define PLATFORM_CLIPBOARD_H_

#include <optional>
#include <string>

#include "common/include/base_export.h"

// An in-process clipboard: the library puts UTF-16 text on it, the host (or a
// test) takes it off and hands it to the desktop's own clipboard. Any thread.
namespace platform::clipboard {

// Replaces the content; the text carries no terminating NUL.
HB_EXPORT void SetUnicodeText(const std::u16string& text);
// The content, or nothing when the clipboard is empty.
HB_EXPORT std::optional<std::u16string> GetUnicodeText();
HB_EXPORT void Clear();

// Wide text (UTF-32 here) to UTF-16.
std::u16string WideToUtf16(const std::wstring& wide);

}  // namespace platform::clipboard

#endif  // PLATFORM_CLIPBOARD_H_
