// The eleven visual styles of the Options window. A style's position in this table is the index
// the settings file stores, and its name is both the entry text of the style list and the name
// it is applied by.
#pragma once

#include <array>
#include <string_view>

namespace tdv {

struct StyleRow {
  std::string_view name;
  // The embedded definition of the style; empty for the system's own look.
  std::string_view resource;
};

inline constexpr std::array<StyleRow, 11> kStyleTable = {{
    {"Windows", ""},
    {"Windows10", "WINDOWS"},
    {"Windows10 Blue", "WINDOWSBLUE"},
    {"Windows10 Dark", "WINDOWSDARK"},
    {"Windows10 Green", "WINDOWSGREEN"},
    {"Windows10 Purple", "WINDOWSPURPLE"},
    {"Windows10 SlateGray", "WINDOWSSLATEGRAY"},
    {"Windows11 Modern Dark", "WINDOWSMODERNDARK"},
    {"Windows11 Modern Light", "WINDOWSMODERNLIGHT"},
    {"Windows11 Polar Dark", "WINDOWSPOLARDARK"},
    {"Windows11 Polar Light", "WINDOWSPOLARLIGHT"},
}};

inline constexpr int kStyleCount = static_cast<int>(kStyleTable.size());

}  // namespace tdv
