// The rules for the names of profiles, one set for the window, the command line and the archives
// on every system: what a profile's folder can be named at all, what a new profile may be named,
// and when two names are one profile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tdv {

// What a profile name must be, as the notice for an unusable name tells it after the reason.
inline constexpr std::string_view kProfileNameRule =
    "A profile name has at most 50 characters, at least one that shows, and none of these "
    "characters:  \" * / : < > ? \\ |  nor a control character. It does not end with a dot, and "
    "is not a name Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, "
    "CONIN$, CONOUT$, also with an extension).";
// The characters that Windows forbids in file names; the name field's key filter drops them.
inline constexpr std::string_view kForbiddenNameChars = "\"*/:<>?\\|";
// As the name field counts: UTF-16 code units.
inline constexpr std::size_t kMaxProfileNameLength = 50;

// The name field's text without blanks and control characters at either end; the settings file
// strips them from every value, so a name that kept them would not survive a restart.
std::string TrimProfileName(std::string_view text);

bool IsValidUtf8(std::string_view text);

// A name that can be a profile's folder and an entry of the list at all: not empty, none of the
// nine forbidden characters, no control character, no blank at either end, and at least one
// character that is neither a dot nor a space. Profiles that exist are used by this rule alone,
// whatever else their name breaks.
bool IsUsableProfileName(std::string_view name);
// Which of those rules the name breaks, in the user's words ("it contains the character ':'");
// empty for a usable name.
std::string UnusableNameReason(std::string_view name);

// Which rule a name for a new profile breaks, empty when none: besides the above, valid UTF-8,
// the name field's length, nothing Windows would store under another name (a dot at the end) or
// not as a folder (a device name), and something that shows.
std::string NewNameReason(std::string_view name);
// The notice for a new name that breaks a rule: that it cannot be used and why, then the rule.
std::string UnusableNameNotice(std::string_view name);

// Names that are one profile: equal after Unicode case folding and canonical composition, so
// "Ärger" and "ärger", or "Café" typed composed and decomposed, are one. Invalid UTF-8 is
// compared as it is.
std::string ProfileNameKey(std::string_view name);
bool SameProfileName(std::string_view a, std::string_view b);
// The name among `names` that is the same profile as `name`: `name` itself when it is there,
// else the first that folds to it; nothing when none does.
std::optional<std::string> FindSameProfile(const std::vector<std::string>& names,
                                           std::string_view name);
// The notice that a new name is taken by another profile's.
std::string SameProfileNotice(std::string_view name, std::string_view existing);

}  // namespace tdv
