// The bytes of the settings file. It is always written as UTF-16LE with a byte-order mark and
// CR LF line ends, the form the Windows program has always written; reading accepts what older
// versions or a text editor may have left there.
#pragma once

#include <string>
#include <string_view>

namespace tdv {

inline constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// The file's text as UTF-8. The encoding comes from the first bytes: FF FE UTF-16LE,
// EF BB BF UTF-8, FE FF UTF-16BE; without a mark the file is Windows-1252, the ANSI code page of
// the Western European Windows installations it comes from. Broken input becomes U+FFFD.
std::string DecodeSettingsBytes(std::string_view bytes);

// Bytes that are no text of any of these encodings: no mark, and a NUL byte somewhere (UTF-16 or
// UTF-32 without a mark, or no text at all). Windows-1252 text never holds a NUL, so reading such
// a file as the code page would only give a few stray names, or none.
bool UndecodableSettingsBytes(std::string_view bytes);

// Appends UTF-8 text as UTF-16LE code units, no mark.
void AppendUtf16Le(std::string& out, std::string_view utf8);

// One Windows-1252 byte as a Unicode code point. The five bytes the code page leaves undefined
// map to the C1 controls of the same value, as Windows' own conversion does.
char16_t Windows1252ToUnicode(unsigned char byte);

}  // namespace tdv
