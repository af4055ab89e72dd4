/*
 * Checks the string, encoding and masking helpers by value, mostly with tables of input and
 * expected output that a single loop walks. An encoding row sends the same text through several
 * converters in both directions, so it states one agreement between the UTF-8, wide and CP936
 * forms, with an empty result standing for failure. The split, trim and mask rows sit where the
 * result changes shape. Only the locale case touches process-wide state: it sets LC_ALL before
 * each call that depends on it.
 */
#include "common/utils/string_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/utils/codepage.h"
#include "common/utils/convert_util.h"

namespace util::stringhelp {
namespace {

using Parts = std::vector<std::string>;

// A separator at the very end adds no empty part, while leading and doubled ones do: "a,b," gives
// {a, b} but ",a" gives {"", a}. Empty text or an empty separator gives no parts at all.
TEST(StringHelpTest, SplitTable) {
  struct Case {
    std::string text, separator;
    Parts parts;
  } cases[] = {
      {"a,b", ",", {"a", "b"}},
      {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},
      {"a,b,", ",", {"a", "b"}},
      {",", ",", {""}},
      {"abc", ",", {"abc"}},
      {"", ",", {}},
      {"abc", "", {}},
      {"a<>b<>c", "<>", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.text, c.separator), c.parts)
        << "'" << c.text << "' at '" << c.separator << "'";
  }
}

// Join writes the separator between parts only, so a trailing one that Split dropped cannot
// return: "a,b," would come back as "a,b".
TEST(StringHelpTest, JoinIsTheInverseOfSplitWithoutTrailingSeparator) {
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(Join({"x"}, ","), "x");
  EXPECT_EQ(Join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(Join(Split("a,,b", ","), ","), "a,,b");
}

TEST(StringHelpTest, TrimRemovesOnlySpaces) {
  struct Case {
    std::string text, left, right, both;
  } cases[] = {
      {"  x  ", "x  ", "  x", "x"},
      {"\tx\t", "\tx\t", "\tx\t", "\tx\t"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {" a b ", "a b ", " a b", "a b"},
  };
  for (const Case& c : cases) {
    // The trim functions edit their argument in place, so each one needs its own copy of the row's
    // text.
    std::string left = c.text, right = c.text, both = c.text;
    LeftTrim(left);
    RightTrim(right);
    Trim(both);
    EXPECT_EQ(left, c.left) << "'" << c.text << "'";
    EXPECT_EQ(right, c.right) << "'" << c.text << "'";
    EXPECT_EQ(both, c.both) << "'" << c.text << "'";
  }
}

TEST(StringHelpTest, PredicatesAndReplace) {
  EXPECT_FALSE(IsPureSpace(""));
  EXPECT_TRUE(IsPureSpace(" \t\r\n"));
  EXPECT_FALSE(IsPureSpace(" x "));
  EXPECT_FALSE(IsPureSpace("\xa0\xe3"));  // bytes above 0x7f are not space

  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_FALSE(StartsWith("abc", "b"));

  EXPECT_TRUE(Equals("abc", "abc"));
  EXPECT_FALSE(Equals("abc", "abd"));

  std::string text = "aaaa";
  // Two matches that do not overlap each shrink to "a", giving "aa"; searching the result again
  // would wrongly reduce it to "a".
  ReplaceAll(text, "aa", "a");
  EXPECT_EQ(text, "aa");
  text = "ab";
  ReplaceAll(text, "a", "aa");  // inserted text is not searched again
  EXPECT_EQ(text, "aab");
  // An empty pattern would match at every position, so it must leave the text alone.
  ReplaceAll(text, "", "x");
  EXPECT_EQ(text, "aab");
}

// Empty text and a null buffer are both refused with false, and a refused call leaves the buffer's
// bytes as they were.
TEST(StringHelpTest, AppendBufferString) {
  std::vector<uint8_t> buffer = {1};
  EXPECT_FALSE(AppendBufferString(&buffer, ""));
  EXPECT_FALSE(AppendBufferString(nullptr, "x"));
  EXPECT_EQ(buffer, std::vector<uint8_t>({1}));
  EXPECT_TRUE(AppendBufferString(&buffer, "\x02\xff"));
  EXPECT_EQ(buffer, std::vector<uint8_t>({1, 2, 0xff}));
}

// One row: UTF-8 bytes, the wide form, the CP936 bytes; an empty field is
// the expected failure.
struct ConversionCase {
  const char* label;
  std::string utf8;
  std::wstring wide;
  std::string cp936;
};

TEST(TextEncodingTest, ConversionTable) {
  const ConversionCase cases[] = {
      {"ascii", "abc", L"abc", "abc"},
      {"CJK", "\xe4\xb8\xad\xe6\x96\x87", L"\u4e2d\u6587", "\xd6\xd0\xce\xc4"},
      {"latin", "caf\xc3\xa9", L"caf\u00e9", "caf\xa8\xa6"},
      {"beyond BMP", "\xf0\x9f\x98\x80", L"\U0001F600", ""},  // not in CP936
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(StringToWString(c.utf8), c.wide);
    EXPECT_EQ(UnicodeToUtf8(c.wide), c.utf8);
    EXPECT_EQ(UnicodeToCodePage(c.wide, 936), c.cp936);
    // An empty cp936 field marks an expected failure, not text, so there is nothing to convert
    // back.
    if (!c.cp936.empty()) {
      EXPECT_EQ(CodePageToUnicode(c.cp936, 936), c.wide);
    }
    EXPECT_EQ(CodePageToUnicode(c.utf8, 65001), c.wide);
  }
  EXPECT_EQ(UnicodeToUtf8(L'\u00e9'), "\xc3\xa9");
  // A lone surrogate is no character and has no UTF-8 form.
  EXPECT_EQ(UnicodeToUtf8(static_cast<wchar_t>(0xD800)), "");
}

// One malformed sequence discards the whole result: "a\xc3" gives empty text, not "a". Both
// decoding routes, StringToWString and code page 65001, must agree on that.
TEST(TextEncodingTest, InvalidInputGivesEmpty) {
  const std::string bad_utf8[] = {
      "\x80",              // lone continuation byte
      "a\xc3",             // truncated sequence
      "\xc0\xaf",          // overlong '/'
      "\xed\xa0\x80",      // encoded surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xe4\xb8\x41",      // bad continuation
  };
  for (const std::string& text : bad_utf8) {
    EXPECT_EQ(StringToWString(text), L"") << testing::PrintToString(text);
    EXPECT_EQ(CodePageToUnicode(text, 65001), L"") << testing::PrintToString(text);
  }
  // The last two values rely on the 32-bit wchar_t of Linux; in 16 bits 0x110000 would be cut to 0
  // and no longer be out of range.
  const std::wstring bad_wide[] = {std::wstring(1, static_cast<wchar_t>(0xDC00)),
                                   std::wstring(1, static_cast<wchar_t>(0x110000)),
                                   std::wstring(1, static_cast<wchar_t>(-1))};
  for (const std::wstring& wide : bad_wide) {
    EXPECT_EQ(UnicodeToUtf8(wide), "");
    EXPECT_EQ(UnicodeToCodePage(wide, 936), "");
  }
  EXPECT_EQ(CodePageToUnicode("\xd6", 936), L"");        // lead byte without trail
  EXPECT_EQ(CodePageToUnicode("\xd6\xd0", 99999), L"");  // no such code page
  // Empty input also gives empty output, so the result alone does not tell a caller whether a
  // conversion failed.
  EXPECT_EQ(StringToWString(""), L"");
}

TEST(TextEncodingTest, CodePageNamesAndEmbeddedNul) {
  EXPECT_EQ(CodePageCharset(936), "CP936");
  EXPECT_EQ(CodePageCharset(65001), "UTF-8");
  EXPECT_EQ(CodePageCharset(28591), "ISO-8859-1");
  // The explicit length 5 keeps the NUL and "cd" in the input; conversion then stops at the NUL
  // and returns "ab".
  EXPECT_EQ(CodePageToUnicode(std::string("ab\0cd", 5), 936), L"ab");
  // Code page 437, the zip default, maps 0x81 to u-umlaut.
  EXPECT_EQ(CodePageToUnicode("\x81", 437), L"\u00fc");
}

TEST(TextEncodingTest, LocaleConversions) {
  // This constructor throws std::runtime_error if the host does not have the locale, which fails
  // the test.
  std::locale utf8_locale("C.UTF-8");
  EXPECT_EQ(LocaleToUnicode("\xe4\xb8\xad", utf8_locale), L"\u4e2d");
  EXPECT_EQ(LocaleToUnicode("\xe4\xb8", utf8_locale), L"");  // partial
  EXPECT_EQ(LocaleToUnicode("\xff", utf8_locale), L"");
  EXPECT_EQ(LocaleToUnicode(std::string("a\0b", 3), utf8_locale), L"a");

  ASSERT_EQ(setenv("LC_ALL", "C.UTF-8", 1), 0);
  // Three bytes a character must still fit in a UTF-8 locale.
  EXPECT_EQ(UnicodeToLocale(L"\u4e2d\u6587"), "\xe4\xb8\xad\xe6\x96\x87");
  EXPECT_EQ(UnicodeToLocale(L"plain"), "plain");
  // The result changes within one process once LC_ALL changes, so the default locale must not be
  // cached from the earlier calls.
  ASSERT_EQ(setenv("LC_ALL", "no_SUCH.locale", 1), 0);
  EXPECT_EQ(UnicodeToLocale(L"plain"), "");  // unknown default locale
}

// True means lhs sorts strictly after rhs. The row "B", "a" needs case folding: by byte value 'B'
// (66) comes before 'a' (97) and the answer would be false.
TEST(TextEncodingTest, CompareLocalizedStringIgnoresCase) {
  struct Case {
    std::string lhs, rhs;
    bool after;
  } cases[] = {
      {"b", "A", true}, {"a", "A", false}, {"a", "b", false},
      {"B", "a", true}, {"", "", false},   {"\x80", "a", false},  // malformed compares as ""
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareLocalizedString(c.lhs, c.rhs), c.after) << c.lhs << " vs " << c.rhs;
  }
}

}  // namespace
}  // namespace util::stringhelp

namespace util::convert {
namespace {

// The characters kept at each end grow with length: only the last one up to 3, then one at 4 to 6,
// two at 7 to 9, three from 10. The middle is three stars whatever its length, so the mask does
// not show how much is hidden.
TEST(MaskTest, SensitiveMaskBands) {
  struct Case {
    std::string text, masked;
  } cases[] = {
      {"", ""},
      {"1", "***1"},
      {"12", "***2"},
      {"123", "***3"},
      {"1234", "1***4"},
      {"123456", "1***6"},
      {"0123456", "01***56"},
      {"012345678", "01***78"},
      {"0123456789", "012***789"},
      {"0123456789abcdef", "012***def"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertSensitiveMask(c.text), c.masked) << c.text;
}

// Here each hidden character gets its own star, so length is kept. The phone form keeps 3 in front
// and 4 behind: 11 digits leave 4 stars, 8 leave one, and 7 leave nothing to hide.
TEST(MaskTest, PhoneAndGeneralMask) {
  EXPECT_EQ(ConvertPhoneMask("13812345678"), "138****5678");
  EXPECT_EQ(ConvertPhoneMask("1234567"), "1234567");
  EXPECT_EQ(ConvertPhoneMask("12345678"), "123*5678");
  EXPECT_EQ(ConvertMask("123456", 2, 2), "12**56");
  EXPECT_EQ(ConvertMask("123", 2, 2), "123");
  EXPECT_EQ(ConvertMask("1234", 2, 2), "1234");
  EXPECT_EQ(ConvertMask("1234", 0, 0), "****");
  // SIZE_MAX + 2 would wrap to 1, less than the length 4, and a plain sum check would then let the
  // masking go ahead.
  EXPECT_EQ(ConvertMask("1234", SIZE_MAX, 2), "1234");  // no wrap-around
}

// The bytes c3 89 are an accented capital in UTF-8 and stay unchanged; only the ASCII letters are
// lowered.
TEST(MaskTest, ToLowerTakesHighBytesAsTheyAre) {
  EXPECT_EQ(ToLower("MiXeD.MP4"), "mixed.mp4");
  EXPECT_EQ(ToLower("\xc3\x89T\xff"), "\xc3\x89t\xff");
  EXPECT_EQ(ToLower(""), "");
}

}  // namespace
}  // namespace util::convert
