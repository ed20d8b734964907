#include "posix_folder_trust.h"

#include <sys/stat.h>

#include <algorithm>

namespace tdv {
namespace {

bool OwnedByOther(const FolderFacts& folder, unsigned uid) {
  return folder.owner != uid && folder.owner != 0;
}

bool PrivateGroup(const FolderFacts& folder, const std::string& user) {
  return folder.group == user &&
         std::all_of(folder.groupMembers.begin(), folder.groupMembers.end(),
                     [&](const std::string& member) { return member == user; });
}

}  // namespace

std::string ShellWord(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string WhyOthersCanReplace(const FolderFacts& folder, unsigned uid, const std::string& user) {
  if (OwnedByOther(folder, uid)) return "belongs to the user \"" + folder.ownerName + "\"";
  // In a sticky folder, only an entry's owner may rename or remove it.
  if ((folder.mode & S_ISVTX) != 0) return {};
  if ((folder.mode & S_IWOTH) != 0) return "is writable by every user";
  if ((folder.mode & S_IWGRP) != 0 && !PrivateGroup(folder, user)) {
    return "is writable by the group \"" + folder.group + "\", which is not yours alone";
  }
  return {};
}

std::string MendingCommand(const FolderFacts& folder, const std::string& path, unsigned uid,
                           const std::string& user) {
  if (OwnedByOther(folder, uid)) return "sudo chown " + ShellWord(user) + " " + ShellWord(path);
  return "chmod go-w " + ShellWord(path);
}

}  // namespace tdv
