// Text helpers shared by the file formats, the profile names and the Windows boundary. Inside the
// program text is UTF-8; the settings file and the Win32 calls speak UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tdv {

// Invalid input never throws: a broken sequence becomes U+FFFD, as the user would see it.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Length as the user counts characters in an edit field (UTF-16 code units).
std::size_t Utf16Length(std::string_view utf8);

// A fixed-size buffer filled by the system: the text before the first NUL, or all of it.
std::u16string_view CutAtNul(std::u16string_view buffer);

// Blanks and control characters: every byte up to the space. The settings file strips them from
// both ends of its lines, names and values, so a profile name is trimmed by the same rule.
inline bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
std::string_view TrimBlanks(std::string_view text);

// A decimal integer within int's range, with an optional "+" in front; nothing else, not even a
// blank, may be part of the text.
std::optional<int> ParseDecimal(std::string_view text);

// Calls line(text) for each line of a text; a line ends at CR LF, a lone CR or LF, or the end of
// the text, and a final line break starts no further line.
template <typename Line>
void ForEachLine(std::string_view text, Line line) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    line(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
  }
}

}  // namespace tdv
