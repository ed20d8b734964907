// The profile store: the five companions, where their files live, which profile names are
// usable, and the four operations behind each page's buttons.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform.h"
#include "services.h"

namespace tdv {

inline constexpr std::string_view kAppTitle = "Tarnwick Dornvale";
inline constexpr std::string_view kBusyCaption = "Dornvale";
inline constexpr std::string_view kCurrentProfilePrefix = "Current Profile: ";
inline constexpr std::string_view kLiveFolderName = "Tarnwick Kaleth";
inline constexpr std::string_view kProfilesFolderName = "Profiles";
inline constexpr std::string_view kSettingsFileName = "Dornvale.ini";
inline constexpr std::string_view kResetQuestion =
    "Are you sure you want to reset current configuration ? ";
inline constexpr std::string_view kDeleteQuestion =
    "Are you sure you want to delete selected profile ? ";
// What a profile name must be, as the notice for an unusable name tells it after the reason.
inline constexpr std::string_view kProfileNameRule =
    "A profile name must contain at least one character other than a dot or a space, and no "
    "control characters or any of these characters:  \" * / : < > ? \\ |";
// The characters that Windows forbids in file names; the name field's key filter drops them.
inline constexpr std::string_view kForbiddenNameChars = "\"*/:<>?\\|";

struct Companion {
  int pageIndex;
  std::string_view caption;
  std::string_view prefix;  // first part of the page's control and handler names
  std::string_view executable;
  std::string_view runningMessage;
  std::string_view profileFolder;
  std::span<const std::string_view> liveFiles;  // the first is the main live file
  std::string_view resetOnlyFile;               // empty when the companion has none

  std::string_view mainLiveFile() const { return liveFiles.front(); }
};

// The five companions in page order. Every table with a place per companion is sized by this.
inline constexpr std::size_t kCompanionCount = 5;
std::span<const Companion, kCompanionCount> Companions();

// Builds every path of the profile store from one user data folder. Only the given separator
// counts as one: a folder that ends in another character gets a separator appended.
class PathBuilder {
 public:
  explicit PathBuilder(std::string_view userDataFolder, char separator = kPathSeparator);

  const std::string& Base() const { return base_; }
  std::string LiveFolder() const;
  std::string LiveFile(std::string_view fileName) const;
  std::string SettingsFile() const;
  std::string ProfilesRoot() const;
  std::string CompanionProfileFolder(const Companion& row) const;
  std::string ProfileFolder(const Companion& row, std::string_view profile) const;
  std::string ProfileFile(const Companion& row, std::string_view profile,
                          std::string_view fileName) const;

 private:
  std::string Join(std::initializer_list<std::string_view> names) const;
  std::string base_;
  char sep_;
};

// Not empty, none of the nine forbidden characters, no control character, and at least one
// character that is neither a dot nor a space.
bool IsUsableProfileName(std::string_view name);
// Which of those rules the name breaks, in the user's words ("it contains the character ':'");
// empty for a usable name.
std::string UnusableNameReason(std::string_view name);
// The notice for a name that is not usable: that it cannot be used and why, then the rule.
std::string UnusableNameNotice(std::string_view name);
// The name field's text without blanks and control characters at either end; the settings file
// strips them from every value, so a name that kept them would not survive a restart.
std::string TrimProfileName(std::string_view text);

// The file name part of a reported executable name: the text after the last separator.
std::string_view ExecutableFileName(std::string_view reported,
                                    std::string_view separators = kExeNameSeparators);

// True when some process has exactly this executable file name (letter case matters).
bool IsProcessRunning(Platform& platform, std::string_view name);

enum class PageButton { Load, Save, Delete, Reset };

// One companion page as the operations see it.
class ProfilePage {
 public:
  virtual ~ProfilePage() = default;
  // The selected entry's text, or empty when nothing is selected.
  virtual std::string ListText() const = 0;
  virtual bool ListHolds(std::string_view name) const = 0;
  virtual void AppendToList(const std::string& name) = 0;
  // Removes the selected entry; afterwards nothing is selected. Nothing happens without one.
  virtual void RemoveSelectedEntry() = 0;
  virtual std::string NameText() const = 0;
  // Setting the name field runs its change rule: Save is enabled exactly when it is not empty.
  virtual void SetNameText(const std::string& text) = 0;
  virtual void SetButtonEnabled(PageButton button, bool enabled) = 0;
  virtual void SetProfileCaption(const std::string& caption) = 0;
  // The current-profile caption, which an earlier configuration keeps with the live files.
  virtual std::string ProfileCaption() const = 0;
};

struct OperationContext {
  Platform& platform;
  DialogService& dialogs;
  WindowService& window;
};

void SaveProfile(const Companion& row, ProfilePage& page, OperationContext& ctx);
void LoadProfile(const Companion& row, ProfilePage& page, OperationContext& ctx);
void DeleteProfile(const Companion& row, ProfilePage& page, OperationContext& ctx);
void ResetConfig(const Companion& row, ProfilePage& page, OperationContext& ctx);

struct Snapshot;
// Puts an earlier configuration back: the live files, or a profile's copies, as the snapshot
// holds them. What stands there now is kept as a snapshot first, so that this can be undone too.
// `label` says what that snapshot preceded.
void RestoreSnapshot(const Companion& row, ProfilePage& page, OperationContext& ctx,
                     const Snapshot& snapshot, const std::string& label);
// Restores the newest snapshot of the companion; does nothing when there is none.
void UndoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx);

}  // namespace tdv
