// Where the program's files live: the live configuration folder with the settings file, the
// profiles below it, and the local folder that keeps earlier configurations. Every path is joined
// by one rule, JoinPath.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform.h"

namespace tdv {

struct Companion;

inline constexpr std::string_view kLiveFolderName = "Tarnwick Kaleth";
inline constexpr std::string_view kProfilesFolderName = "Profiles";
inline constexpr std::string_view kSettingsFileName = "Dornvale.ini";
// Below the user's local application-data folder: the snapshots and the settings file's lock.
inline constexpr std::string_view kLocalFolderName = "Tarnwick Dornvale";
inline constexpr std::string_view kSnapshotsFolderName = "Snapshots";

// A name in the given folder, with a separator put between them when the folder lacks one at its
// end. Only the given separator counts as one.
std::string JoinPath(std::string_view folder, std::string_view name,
                     char separator = kPathSeparator);

// Builds every path of the profile store from one user data folder, which an operation asks the
// platform for once. A folder that ends in another character gets a separator appended.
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

}  // namespace tdv
