// The operations behind each page's buttons and the Undo command: Save, Load, Delete and Reset of
// a companion's profiles, and putting an earlier configuration back. They see the page only as a
// ProfilePage, and the user only through the dialog and window services.
#pragma once

#include <string>
#include <string_view>

#include "companions.h"
#include "platform.h"
#include "profile_page.h"
#include "services.h"

namespace tdv {

inline constexpr std::string_view kAppTitle = "Tarnwick Dornvale";
inline constexpr std::string_view kBusyCaption = "Dornvale";
inline constexpr std::string_view kCurrentProfilePrefix = "Current Profile: ";
inline constexpr std::string_view kResetQuestion =
    "Are you sure you want to reset current configuration ? ";
inline constexpr std::string_view kDeleteQuestion =
    "Are you sure you want to delete selected profile ? ";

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
