// Whether another user could replace what the program keeps in a folder: rename it away and put
// a folder of theirs in its place. Only the facts of the folder are judged here; the guard
// gathers them (posix_instance.cpp).
#pragma once

#include <string>
#include <vector>

namespace tdv {

struct FolderFacts {
  unsigned owner = 0;  // its owner's user id
  unsigned mode = 0;   // its permission bits, the sticky bit among them
  std::string ownerName;
  std::string group;  // its group's name
  // Every user in the group: those it names, and those whose own group it is. Gathered only for
  // a folder that the group may write to.
  std::vector<std::string> groupMembers;
};

// Why users other than this one (by id and name) could replace the folder's entries, as the end
// of a sentence "The folder ... ": "is writable by every user". Empty when none could: the folder
// is the user's or root's, and only the user may write to it, or only the user's private group
// (named like the user, nobody else in it), or the sticky bit keeps everyone to their own
// entries.
std::string WhyOthersCanReplace(const FolderFacts& folder, unsigned uid, const std::string& user);

// A word of a shell's command line that stands for exactly this text.
std::string ShellWord(const std::string& text);

// What the user does about it, as a command line for the folder at that path.
std::string MendingCommand(const FolderFacts& folder, const std::string& path, unsigned uid,
                           const std::string& user);

}  // namespace tdv
