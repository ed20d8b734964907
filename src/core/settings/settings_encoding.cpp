#include "settings_encoding.h"

#include <array>

#include "text.h"

namespace tdv {
namespace {

constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  // Most files are plain ASCII in UTF-16; those need no general conversion. One pass copies the
  // low bytes and notes whether any unit was outside ASCII.
  const std::size_t high = bigEndian ? 0 : 1;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out(bytes.size() / 2, '\0');
  char* to = out.data();
  unsigned outside = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned low = in[2 * i + 1 - high];
    outside |= in[2 * i + high] | (low & 0x80u);
    to[i] = static_cast<char>(low);
  }
  if (outside == 0 && bytes.size() % 2 == 0) return out;
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  if (bytes.size() % 2 != 0) units += u'\uFFFD';
  return Utf16ToUtf8(units);
}

std::string DecodeWindows1252(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  std::u16string units;
  units.reserve(bytes.size());
  for (char c : bytes) units += Windows1252ToUnicode(static_cast<unsigned char>(c));
  return Utf16ToUtf8(units);
}

}  // namespace

char16_t Windows1252ToUnicode(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t{byte};
}

std::string DecodeSettingsBytes(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    // A round trip through UTF-16 replaces every broken sequence.
    return IsAscii(bytes) ? std::string(bytes) : Utf16ToUtf8(Utf8ToUtf16(bytes));
  }
  return DecodeWindows1252(bytes);
}

bool UndecodableSettingsBytes(std::string_view bytes) {
  for (std::string_view mark : {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"}) {
    if (bytes.starts_with(mark)) return false;
  }
  return bytes.find('\0') != std::string_view::npos;
}

void AppendUtf16Le(std::string& out, std::string_view utf8) {
  const std::size_t at = out.size();
  out.resize(at + 2 * utf8.size());
  char* to = out.data() + at;
  unsigned outside = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    outside |= static_cast<unsigned char>(utf8[i]);
    to[2 * i] = utf8[i];
  }
  if ((outside & 0x80u) == 0) return;
  out.resize(at);
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

}  // namespace tdv
