#include "profile_names.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "text.h"

namespace tdv {
namespace {

using namespace std::string_view_literals;

// Spaces of every width, the characters that draw nothing (zero-width, joiners, the byte order
// mark, fillers) and the blank braille pattern: a name of these alone shows as nothing in a list.
bool ShowsBlank(utf8proc_int32_t code) {
  if (code == '.' || code == 0x2800) return true;
  const utf8proc_property_t* property = utf8proc_get_property(code);
  switch (property->category) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
      return true;
    default:
      return property->ignorable;
  }
}

bool AllBlank(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &code);
    if (used <= 0 || !ShowsBlank(code)) return false;
    bytes += used;
    left -= used;
  }
  return true;
}

// Windows opens a device for these whatever follows the first dot and in any letter case, so
// "con.txt" is the console too; trailing spaces before the dot do not count either.
std::string_view ReservedDeviceName(std::string_view name) {
  constexpr std::array kDevices = {
      "CON"sv,       "PRN"sv,       "AUX"sv,       "NUL"sv,       "COM1"sv,      "COM2"sv,
      "COM3"sv,      "COM4"sv,      "COM5"sv,      "COM6"sv,      "COM7"sv,      "COM8"sv,
      "COM9"sv,      "LPT1"sv,      "LPT2"sv,      "LPT3"sv,      "LPT4"sv,      "LPT5"sv,
      "LPT6"sv,      "LPT7"sv,      "LPT8"sv,      "LPT9"sv,      "CONIN$"sv,    "CONOUT$"sv,
      "COM\u00B9"sv, "COM\u00B2"sv, "COM\u00B3"sv, "LPT\u00B9"sv, "LPT\u00B2"sv, "LPT\u00B3"sv};
  std::string_view base = name.substr(0, name.find('.'));
  while (base.ends_with(' ')) base.remove_suffix(1);
  for (std::string_view device : kDevices) {
    if (device.size() == base.size() &&
        std::equal(device.begin(), device.end(), base.begin(), [](char a, char b) {
          return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b);
        })) {
      return device;
    }
  }
  return {};
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &code);
    if (used <= 0) return false;
    bytes += used;
    left -= used;
  }
  return true;
}

std::string TrimProfileName(std::string_view text) {
  return std::string(TrimBlanks(text));
}

bool IsUsableProfileName(std::string_view name) {
  return UnusableNameReason(name).empty();
}

std::string UnusableNameReason(std::string_view name) {
  bool hasOther = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto code = static_cast<unsigned char>(c);
    // C0, DEL, and C1 (U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F).
    unsigned control = code < 0x20 || code == 0x7F ? code : 0x100;
    if (code == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) control = next;
    }
    if (control < 0x100) {
      return "it contains a control character (code " + std::to_string(control) + ")";
    }
    if (kForbiddenNameChars.find(c) != std::string_view::npos) {
      return std::string("it contains the character '") + c + "'";
    }
    if (c != '.' && c != ' ') hasOther = true;
  }
  // An empty name is one of blanks that were trimmed away.
  if (!hasOther) return "it has no character other than dots and spaces";
  // The settings file would drop them, and the list would name another profile than the folder.
  if (name.front() == ' ') return "it begins with a space";
  if (name.back() == ' ') return "it ends with a space";
  return {};
}

std::string NewNameReason(std::string_view name) {
  if (!IsValidUtf8(name)) return "it is not valid UTF-8 text";
  if (std::string reason = UnusableNameReason(name); !reason.empty()) return reason;
  if (Utf16Length(name) > kMaxProfileNameLength) {
    return "it is longer than " + std::to_string(kMaxProfileNameLength) + " characters";
  }
  // Windows drops a final dot from a folder's name, so "Work." would be the folder of "Work".
  if (name.back() == '.') return "it ends with a dot, which Windows drops from a folder's name";
  if (const std::string_view device = ReservedDeviceName(name); !device.empty()) {
    return "Windows keeps the name " + std::string(device) + " for a device";
  }
  if (AllBlank(name)) return "it shows as blank: it has only spaces or invisible characters";
  return {};
}

std::string UnusableNameNotice(std::string_view name) {
  return "This name cannot be used for a profile: " + NewNameReason(name) + ".\n\n" +
         std::string(kProfileNameRule);
}

std::string ProfileNameKey(std::string_view name) {
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(name.data()),
      static_cast<utf8proc_ssize_t>(name.size()), &folded,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  if (length < 0) return std::string(name);
  std::string key(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
  std::free(folded);
  return key;
}

bool SameProfileName(std::string_view a, std::string_view b) {
  return a == b || ProfileNameKey(a) == ProfileNameKey(b);
}

std::optional<std::string> FindSameProfile(const std::vector<std::string>& names,
                                           std::string_view name) {
  if (std::find(names.begin(), names.end(), name) != names.end()) return std::string(name);
  const std::string key = ProfileNameKey(name);
  for (const std::string& other : names) {
    if (ProfileNameKey(other) == key) return other;
  }
  return std::nullopt;
}

std::string SameProfileNotice(std::string_view name, std::string_view existing) {
  return "This name cannot be used for a new profile: '" + std::string(name) +
         "' is the same name as that of the profile '" + std::string(existing) +
         "', which is there already. Names that differ only in letter case or in how their "
         "accents are written name one profile.";
}

}  // namespace tdv
