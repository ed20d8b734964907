#include "companions.h"

#include <array>

#include "text.h"

namespace tdv {
namespace {

using namespace std::string_view_literals;

constexpr std::array kKalethFiles = {"Kaleth.ini"sv, "KalethMRU.cfg"sv,
                                     "KalethToolBarSettings.cfg"sv,
                                     "KalethWindowColumnStates.ini"sv};
constexpr std::array kTrennicFiles = {"Trennic.ini"sv, "TrennicProgramConfigs.ini"sv,
                                      "Brisell.txt"sv};
constexpr std::array kMorvandFiles = {"Morvand.ini"sv};
constexpr std::array kQuilbyFiles = {"Quilby.ini"sv};
constexpr std::array kPanodrelFiles = {"Panodrel.ini"sv};

constexpr std::array<Companion, kCompanionCount> kCompanions = {{
    {0, "Kaleth", "Kaleth", "Kaleth.exe", "Close Kaleth First", "Kaleth", kKalethFiles, {}},
    {1, "Trennic", "Trennic", "Trennic.exe", "Close Trennic First", "Trennic", kTrennicFiles, {}},
    {2, "Morvand", "Morvand", "Morvand.exe", "Close Morvand First", "Morvand", kMorvandFiles, {}},
    {3, "Quilby", "Quilby", "Quilby.exe", "Close Quilby First", "Quilby", kQuilbyFiles,
     "QuilbyColumnStates.ini"},
    {4,
     "Panodrel",
     "Panodrel",
     "Panodrel.exe",
     "Close Panodrel First",
     "Panodrel",
     kPanodrelFiles,
     {}},
}};

}  // namespace

std::span<const Companion, kCompanionCount> Companions() {
  return kCompanions;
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
  return hasOther ? std::string() : "it has no character other than dots and spaces";
}

std::string UnusableNameNotice(std::string_view name) {
  return "This name cannot be used for a profile: " + UnusableNameReason(name) + ".\n\n" +
         std::string(kProfileNameRule);
}

std::string TrimProfileName(std::string_view text) {
  return std::string(TrimBlanks(text));
}

std::string_view ExecutableFileName(std::string_view reported, std::string_view separators) {
  const auto last = reported.find_last_of(separators);
  return last == std::string_view::npos ? reported : reported.substr(last + 1);
}

bool IsProcessRunning(Platform& platform, std::string_view name) {
  return !name.empty() && platform.ProcessRunning(name);
}

}  // namespace tdv
