// The operations behind each page's buttons and the Undo command: Save, Load, Delete and Reset of
// a companion's profiles, and putting an earlier configuration back. They see the page only as a
// ProfilePage, and the user only through the dialog and window services.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "companions.h"
#include "paths.h"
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

// How an operation ended, for a front door that must tell more than the boxes do.
enum class Outcome {
  Done,           // done, or there was nothing to do
  Refused,        // the companion runs: nothing changed ("Close Kaleth First")
  Partial,        // done in part: the failure notice names what failed
  Declined,       // the user answered No, or there was nothing to undo or redo
  NoSuchProfile,  // no profile by that name, or the name is not usable
  Busy,           // another copy of the program held the live folder's lock throughout
  NotDone,        // stopped before any change: what it would replace could not be kept
};

struct OperationResult {
  Outcome outcome = Outcome::Done;
  std::string message;  // the text of the box that told the user, if any
};

// Why a profile of this name cannot be made, as the notice tells it: the name breaks a rule for
// new names, or another profile in the list or on disk has the same name in other letters.
// Nothing when the name is a profile already (Save and Import then replace it) or is free.
std::optional<std::string> NewProfileRefusal(Platform& platform, const PathBuilder& paths,
                                             const Companion& row, const ProfilePage& page,
                                             const std::string& name);

OperationResult SaveProfile(const Companion& row, ProfilePage& page, OperationContext& ctx);
OperationResult LoadProfile(const Companion& row, ProfilePage& page, OperationContext& ctx);
OperationResult DeleteProfile(const Companion& row, ProfilePage& page, OperationContext& ctx);
OperationResult ResetConfig(const Companion& row, ProfilePage& page, OperationContext& ctx);

struct Snapshot;
// Puts an earlier configuration back: the live files, or a profile's copies, its folder, its
// place in the list and the caption, as the entry's before side holds them. This is an operation
// of its own, undone like any other; `label` names it ("Restore of 25 Dec 2026 23:18").
OperationResult RestoreSnapshot(const Companion& row, ProfilePage& page, OperationContext& ctx,
                                const Snapshot& snapshot, const std::string& label);
// Undoes the companion's newest operation that stands, whichever copy of the program made it;
// Declined when there is none. Redo puts back the oldest one undone since the last operation.
OperationResult UndoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx);
OperationResult RedoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx);

// Puts right what a killed run left unfinished on the companion's files: a step whose entry took
// its new state is finished, any other is taken back from its record, files, list place and
// caption alike. The user is told once. What every operation does first; the window does it at
// its start for every page. Costs one look at the history's folder when nothing is unfinished.
OperationResult RecoverUnfinishedStep(const Companion& row, ProfilePage& page,
                                      OperationContext& ctx);

// Reads every file the companion's history keeps and checks it (VerifyHistory), under the live
// folder's lock: `damage` names what is damaged. Busy when another copy held the lock throughout.
OperationResult VerifyEarlierConfigurations(const Companion& row, OperationContext& ctx,
                                            std::vector<std::string>& damage);

// An entry of the page's list added or removed by hand (Compare's Add to List and Remove from
// List), kept in the history so that it can be undone like an operation.
OperationResult AddToList(const Companion& row, ProfilePage& page, OperationContext& ctx,
                          const std::string& name);
OperationResult RemoveFromList(const Companion& row, ProfilePage& page, OperationContext& ctx,
                               const std::string& name);

// Puts the files of `folder` (named as the companion's live files) in place as the copies of the
// profile `name`: a new profile is appended to the page's list; an existing one is replaced
// whole (a copy the folder lacks is deleted), its old copies kept in the history ("Import of
// 'Work'"). Asks nothing and runs while the companion runs, since no live file is touched.
OperationResult ImportProfile(const Companion& row, ProfilePage& page, OperationContext& ctx,
                              const std::string& name, const std::string& folder);

}  // namespace tdv
