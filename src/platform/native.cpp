#include "native.h"

#include "companions.h"

namespace tdv {

std::string GetUserAppDataFolder() {
  return NativePlatform().UserAppDataFolder();
}

bool IsProcessRunning(std::string_view name) {
  return IsProcessRunning(NativePlatform(), name);
}

bool DeleteFolderTree(const std::string& path) {
  return NativePlatform().RemoveTree(path).ok();
}

}  // namespace tdv
