#include "profiles.h"

#include <algorithm>
#include <vector>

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

constexpr std::array<Companion, 5> kCompanions = {{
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

// Collects the steps of one operation that failed for a reason other than the normal ones, so
// that the user hears of all of them at once and the caption never claims a profile that was
// written or restored only in part.
class FailureList {
 public:
  void Check(const std::string& path, const FsResult& result) {
    if (result.failed()) lines_.push_back(path + "\n    " + result.reason);
  }
  void Add(const std::string& path, const std::string& reason) {
    lines_.push_back(path + "\n    " + reason);
  }
  bool empty() const { return lines_.empty(); }
  void Report(DialogService& dialogs, const std::string& headline) const {
    if (lines_.empty()) return;
    std::string text = headline + "\n";
    for (const auto& line : lines_) text += "\n" + line;
    dialogs.Notice(text);
  }

 private:
  std::vector<std::string> lines_;
};

std::string Quoted(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.append(1, '"').append(name).append(1, '"');
  return quoted;
}

std::string CurrentProfileCaption(std::string_view name) {
  return std::string(kCurrentProfilePrefix) + std::string(name);
}

// The frame that Save, Load and Reset share: the busy caption, the running test, the optional
// question, then the body under the hourglass. The failure notice comes after the hourglass so
// the box is not shown with a busy cursor.
template <typename Body>
void RunGuarded(const Companion& row, OperationContext& ctx, const char* question, Body body) {
  ctx.window.SetWindowCaption(std::string(kBusyCaption));
  if (IsProcessRunning(ctx.platform, row.executable)) {
    ctx.window.SetWindowCaption(std::string(kAppTitle));
    ctx.dialogs.Notice(std::string(row.runningMessage));
  } else if (question == nullptr || ctx.dialogs.AskWarning(question)) {
    ctx.window.SetBusyCursor(true);
    FailureList failures;
    std::string headline = body(failures);
    ctx.window.SetBusyCursor(false);
    failures.Report(ctx.dialogs, headline);
  }
  ctx.window.SetWindowCaption(std::string(kAppTitle));
}

PathBuilder Paths(Platform& platform) {
  return PathBuilder(platform.UserAppDataFolder());
}

}  // namespace

std::span<const Companion, 5> Companions() {
  return kCompanions;
}

PathBuilder::PathBuilder(std::string_view userDataFolder, char separator)
    : base_(userDataFolder), sep_(separator) {
  if (base_.empty() || base_.back() != sep_) base_ += sep_;
}

std::string PathBuilder::Join(std::initializer_list<std::string_view> names) const {
  std::string path = base_;
  bool first = true;
  for (auto name : names) {
    if (!first) path += sep_;
    path += name;
    first = false;
  }
  return path;
}

std::string PathBuilder::LiveFolder() const {
  return Join({kLiveFolderName});
}
std::string PathBuilder::LiveFile(std::string_view fileName) const {
  return Join({kLiveFolderName, fileName});
}
std::string PathBuilder::SettingsFile() const {
  return LiveFile(kSettingsFileName);
}
std::string PathBuilder::ProfilesRoot() const {
  return Join({kLiveFolderName, kProfilesFolderName});
}
std::string PathBuilder::CompanionProfileFolder(const Companion& row) const {
  return Join({kLiveFolderName, kProfilesFolderName, row.profileFolder});
}
std::string PathBuilder::ProfileFolder(const Companion& row, std::string_view profile) const {
  return Join({kLiveFolderName, kProfilesFolderName, row.profileFolder, profile});
}
std::string PathBuilder::ProfileFile(const Companion& row, std::string_view profile,
                                     std::string_view fileName) const {
  return Join({kLiveFolderName, kProfilesFolderName, row.profileFolder, profile, fileName});
}

bool IsUsableProfileName(std::string_view name) {
  return UnusableNameReason(name).empty();
}

std::string UnusableNameReason(std::string_view name) {
  bool hasOther = false;
  for (char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20) return "it contains a control character (code " + std::to_string(code) + ")";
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

void SaveProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  const std::string name = TrimProfileName(page.NameText());
  if (!IsUsableProfileName(name)) {
    ctx.dialogs.Notice(UnusableNameNotice(name));
    return;
  }
  RunGuarded(row, ctx, nullptr, [&](FailureList& failures) {
    Platform& fs = ctx.platform;
    for (const std::string& folder :
         {Paths(fs).ProfilesRoot(), Paths(fs).CompanionProfileFolder(row)}) {
      if (!fs.FolderExists(folder)) failures.Check(folder, fs.MakeFolder(folder));
    }
    const std::string profileFolder = Paths(fs).ProfileFolder(row, name);
    if (!fs.FolderExists(profileFolder)) {
      const FsResult made = fs.MakeFolder(profileFolder);
      failures.Check(profileFolder, made);
      if (made.ok() && !page.ListHolds(name)) page.AppendToList(name);
    }
    for (auto file : row.liveFiles) {
      // A live file the companion has not written is simply not part of the profile.
      const std::string target = Paths(fs).ProfileFile(row, name, file);
      failures.Check(target, fs.CopyOver(Paths(fs).LiveFile(file), target));
    }
    if (failures.empty()) page.SetProfileCaption(CurrentProfileCaption(name));
    page.SetNameText("");
    page.SetButtonEnabled(PageButton::Save, false);
    return "The profile " + Quoted(name) + " could not be saved completely:";
  });
}

void LoadProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  RunGuarded(row, ctx, nullptr, [&](FailureList& failures) {
    Platform& fs = ctx.platform;
    const std::string name = page.ListText();
    if (IsUsableProfileName(name) && fs.FolderExists(Paths(fs).ProfileFolder(row, name))) {
      // Each live file is replaced in one step by its copy, or deleted when the profile lacks it,
      // so a copy that fails half-way leaves the companion its old file instead of none.
      for (auto file : row.liveFiles) {
        const std::string live = Paths(fs).LiveFile(file);
        FsResult copied = fs.CopyOver(Paths(fs).ProfileFile(row, name, file), live);
        if (copied.kind == FsResult::Kind::NotFound) copied = fs.RemoveFile(live);
        failures.Check(live, copied);
      }
      if (failures.empty()) page.SetProfileCaption(CurrentProfileCaption(name));
    }
    page.SetButtonEnabled(PageButton::Load, false);
    page.SetButtonEnabled(PageButton::Reset, true);
    return "The profile " + Quoted(name) + " could not be loaded completely:";
  });
}

void ResetConfig(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  RunGuarded(row, ctx, kResetQuestion.data(), [&](FailureList& failures) {
    Platform& fs = ctx.platform;
    for (auto file : row.liveFiles) {
      const std::string live = Paths(fs).LiveFile(file);
      failures.Check(live, fs.RemoveFile(live));
    }
    if (!row.resetOnlyFile.empty()) {
      const std::string extra = Paths(fs).LiveFile(row.resetOnlyFile);
      if (fs.FileExists(extra)) failures.Check(extra, fs.RemoveFile(extra));
    }
    page.SetProfileCaption("");
    page.SetButtonEnabled(PageButton::Reset, false);
    return "The configuration of " + std::string(row.caption) + " could not be reset completely:";
  });
}

void DeleteProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  if (!ctx.dialogs.AskWarning(std::string(kDeleteQuestion))) return;
  ctx.window.SetBusyCursor(true);
  Platform& fs = ctx.platform;
  FailureList failures;
  const std::string name = page.ListText();
  const bool usable = IsUsableProfileName(name);
  FsResult removed;
  if (usable && fs.FolderExists(Paths(fs).ProfileFolder(row, name))) {
    removed = fs.RemoveTree(Paths(fs).ProfileFolder(row, name));
  }
  const std::string folder = usable ? Paths(fs).ProfileFolder(row, name) : std::string();
  if (!usable || !fs.FolderExists(folder)) {
    page.RemoveSelectedEntry();
  } else {
    failures.Add(folder, removed.reason.empty() ? "The folder is still there." : removed.reason);
  }
  page.SetButtonEnabled(PageButton::Load, false);
  page.SetButtonEnabled(PageButton::Delete, false);
  ctx.window.SetBusyCursor(false);
  failures.Report(ctx.dialogs, "The profile " + Quoted(name) + " could not be deleted:");
}

}  // namespace tdv
