// Every value the program keeps in its settings file, in one table: its section, its name, what
// it holds and what a read of a missing one gives. The store, the form storage and the Options
// window all take their keys from here.
#pragma once

#include <array>
#include <string_view>

namespace tdv {

// The one section of the file; each list has a section of its own below it ("Dornvale
// Options\KalethComboBox_Items").
inline constexpr std::string_view kOptionsSection = "Dornvale Options";

enum class SettingType { Integer, Text, List };

struct SettingKey {
  std::string_view section;
  // A window's stored control property is named after the control and the property, joined by
  // "_": "KalethComboBox_Items" is the Items of the control KalethComboBox.
  std::string_view name;
  SettingType type;
  // What a read of a missing key gives: a fixed value, or what the window holds at the time.
  std::string_view fallback;
};

inline constexpr std::string_view kWindowsOwn = "what the window holds";

// The main window's placement: flags, the real pixels per inch it was written at, and the
// minimised/maximised positions and the normal rectangle, each also under a name carrying the
// virtual screen's size ("NormPos(1024x768)").
inline constexpr SettingKey kFlagsKey{kOptionsSection, "Flags", SettingType::Integer, kWindowsOwn};
inline constexpr SettingKey kPixelsPerInchKey{kOptionsSection, "PixelsPerInch",
                                              SettingType::Integer, "the display's own"};
inline constexpr SettingKey kMinMaxPosKey{kOptionsSection, "MinMaxPos", SettingType::Text,
                                          kWindowsOwn};
inline constexpr SettingKey kNormPosKey{kOptionsSection, "NormPos", SettingType::Text, kWindowsOwn};

// The Options window's style list: the index of the selected entry, -1 for none.
inline constexpr SettingKey kStyleIndexKey{kOptionsSection, "StyleComboBox_ItemIndex",
                                           SettingType::Integer, kWindowsOwn};

// The main window's stored properties, in the order they are written and read: each page's
// profile list, then each page's current-profile caption.
inline constexpr std::array<SettingKey, 10> kMainFormStoredProps = {{
    {kOptionsSection, "KalethComboBox_Items", SettingType::List, kWindowsOwn},
    {kOptionsSection, "TrennicComboBox_Items", SettingType::List, kWindowsOwn},
    {kOptionsSection, "MorvandComboBox_Items", SettingType::List, kWindowsOwn},
    {kOptionsSection, "QuilbyComboBox_Items", SettingType::List, kWindowsOwn},
    {kOptionsSection, "PanodrelComboBox_Items", SettingType::List, kWindowsOwn},
    {kOptionsSection, "KalethGroupBox_Caption", SettingType::Text, kWindowsOwn},
    {kOptionsSection, "TrennicGroupBox_Caption", SettingType::Text, kWindowsOwn},
    {kOptionsSection, "MorvandGroupBox_Caption", SettingType::Text, kWindowsOwn},
    {kOptionsSection, "QuilbyGroupBox_Caption", SettingType::Text, kWindowsOwn},
    {kOptionsSection, "PanodrelGroupBox_Caption", SettingType::Text, kWindowsOwn},
}};

}  // namespace tdv
