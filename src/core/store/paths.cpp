#include "paths.h"

#include "companions.h"

namespace tdv {

std::string JoinPath(std::string_view folder, std::string_view name, char separator) {
  std::string path(folder);
  if (path.empty() || path.back() != separator) path += separator;
  path += name;
  return path;
}

PathBuilder::PathBuilder(std::string_view userDataFolder, char separator)
    : base_(JoinPath(userDataFolder, "", separator)), sep_(separator) {}

std::string PathBuilder::Join(std::initializer_list<std::string_view> names) const {
  std::string path = base_;
  for (auto name : names) path = JoinPath(path, name, sep_);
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

}  // namespace tdv
