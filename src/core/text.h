// Text helpers shared by the file formats and the Windows boundary. Inside the program text is
// UTF-8; the settings file and the Win32 calls speak UTF-16.
#pragma once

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

}  // namespace tdv
