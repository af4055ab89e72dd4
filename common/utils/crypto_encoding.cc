// Hex, Base64 and URL text encodings of util::crypto.

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/utils/crypto_util.h"

namespace util::crypto {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Value of a hex digit of either case, -1 otherwise.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Alphabet index of each byte, -1 outside it ("=" is handled apart).
constexpr std::array<int8_t, 256> MakeBase64Table() {
  std::array<int8_t, 256> table{};
  // Index 0 belongs to "A", so bytes outside the alphabet need a different marker than the zero
  // the array starts with.
  for (auto& entry : table) entry = -1;
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Stops at 64 so that the string's terminating NUL does not enter the table.
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kBase64Table = MakeBase64Table();

// Explicit ranges keep the result independent of the C locale, unlike isalnum.
bool IsUrlSafe(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. "%" and "+" are not
// in the safe set and turn into "%25" and "%2B", which lets UrlDecode restore them exactly.
std::string UrlEncodeWith(const std::string& text, bool space_as_plus) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (IsUrlSafe(c)) {
      out.push_back(ch);
    } else if (c == ' ' && space_as_plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 0x0f]);
    }
  }
  return out;
}

}  // namespace

std::string EncodeHex(const uint8_t* data, size_t len) {
  if (data == nullptr) return std::string();
  std::string out(len * 2, '\0');
  for (size_t i = 0; i < len; ++i) {
    out[2 * i] = kLowerHex[data[i] >> 4];
    out[2 * i + 1] = kLowerHex[data[i] & 0x0f];
  }
  return out;
}

std::string DecodeHex(const uint8_t* text, size_t len) {
  if (text == nullptr || len % 2 != 0) return std::string();
  std::string out(len / 2, '\0');
  for (size_t i = 0; i < len; i += 2) {
    int high = HexValue(text[i]);
    int low = HexValue(text[i + 1]);
    // One bad digit discards everything decoded so far, so a caller never gets partial output.
    if (high < 0 || low < 0) return std::string();
    out[i / 2] = static_cast<char>((high << 4) | low);
  }
  return out;
}

std::string Encode64(const char* data, size_t len) {
  if (data == nullptr || len == 0) return std::string();
  // EVP_EncodeBlock takes an int length; feed it whole groups of 3 bytes.
  constexpr size_t kPiece = 3 * 256 * 1024;
  // One more byte for the terminator EVP_EncodeBlock writes.
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  size_t written = 0;
  for (size_t done = 0; done < len;) {
    // Every piece except the last is a multiple of 3 bytes, so "=" can appear only at the very end
    // of the joined text.
    size_t piece = std::min(kPiece, len - done);
    // The returned count leaves out the terminator, so the next piece overwrites it and the final
    // resize drops the last one.
    written += static_cast<size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(&out[written]),
        reinterpret_cast<const unsigned char*>(data + done), static_cast<int>(piece)));
    done += piece;
  }
  out.resize(written);
  return out;
}

std::string Encode64(const std::string& data) { return Encode64(data.data(), data.size()); }

std::string Decode64(const char* text, size_t len) {
  if (text == nullptr || len == 0 || len % 4 != 0) return std::string();
  const auto* in = reinterpret_cast<const uint8_t*>(text);
  size_t padding = 0;
  // Looking two places back is valid because len is at least 4. A third "=" is not counted as
  // padding and fails the table lookup below.
  if (in[len - 1] == '=') padding = (in[len - 2] == '=') ? 2 : 1;
  std::string out;
  out.reserve(len / 4 * 3);
  for (size_t i = 0; i < len; i += 4) {
    bool last_group = i + 4 == len;
    size_t data_chars = last_group ? 4 - padding : 4;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      int value = 0;
      if (j < data_chars) {
        value = kBase64Table[in[i + j]];
        if (value < 0) return std::string();  // outside the alphabet, or "=" too early
      }
      // Padding places add six zero bits, so the group always fills 24 bits. "TQ==" gives 19, 16,
      // 0, 0, which is 0x4D0000, and only its top byte, "M", is kept.
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    out.push_back(static_cast<char>(group >> 16));
    // Two data characters yield one byte, three yield two and four yield three.
    if (data_chars > 2) out.push_back(static_cast<char>(group >> 8));
    if (data_chars > 3) out.push_back(static_cast<char>(group));
  }
  return out;
}

std::string Decode64(const std::string& text) { return Decode64(text.data(), text.size()); }

std::string crypto(const char* text, const char* /*second*/) {
  if (text == nullptr) return std::string();
  return Encode64(text, std::strlen(text));
}

std::string UrlEncode(const std::string& text) { return UrlEncodeWith(text, true); }

std::string RawUrlEncode(const std::string& text) { return UrlEncodeWith(text, false); }

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text; a "%" among the last two characters is copied as it
    // stands.
    if (c == '%' && i + 2 < text.size()) {
      int high = HexValue(static_cast<uint8_t>(text[i + 1]));
      int low = HexValue(static_cast<uint8_t>(text[i + 2]));
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>((high << 4) | low));
        // Together with the loop's own step this passes all three characters, so "%41" adds a
        // single "A".
        i += 2;
        continue;
      }
    }
    // Only a literal "+" gets here; one decoded from "%2B" has already been added above and stays
    // a plus.
    out.push_back(c == '+' ? ' ' : c);
  }
  return out;
}

}  // namespace util::crypto
