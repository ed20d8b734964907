#include "companions.h"

#include <array>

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

std::string_view ExecutableFileName(std::string_view reported, std::string_view separators) {
  const auto last = reported.find_last_of(separators);
  return last == std::string_view::npos ? reported : reported.substr(last + 1);
}

bool IsProcessRunning(Platform& platform, std::string_view name) {
  return !name.empty() && platform.ProcessRunning(name);
}

}  // namespace tdv
