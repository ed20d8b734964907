#include "operations.h"

#include <optional>
#include <vector>

#include "paths.h"
#include "snapshots.h"

namespace tdv {
namespace {

// Collects the steps of one operation that failed for a reason other than the normal ones, so
// that the user hears of all of them at once and the caption never claims a profile that was
// written or restored only in part.
class FailureList {
 public:
  // What failed, in the words the user reads after the file's path.
  void Check(const std::string& path, const FsResult& result, std::string_view what) {
    if (result.failed()) Add(path, std::string(what) + ": " + result.reason);
  }
  // A copy names the file that failed: the source when it could not be read, else the target.
  void CheckCopy(const std::string& from, const std::string& to, const FsResult& result) {
    if (result.side == FsResult::Side::Reading) {
      Check(from, result, "Could not be read");
    } else {
      Check(to, result, "Could not be written");
    }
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

// Keeps the files that an operation is about to replace or delete as an earlier configuration,
// and gives back the snapshot. When that fails the operation must not go on: the notice says
// what could not be kept.
std::optional<Snapshot> KeepBeforeChange(const Companion& row, OperationContext& ctx,
                                         const PathBuilder& paths, FailureList& failures,
                                         SnapshotRequest request) {
  Snapshot taken;
  const auto failure = TakeSnapshot(ctx.platform, paths, row, request, &taken);
  if (!failure) return taken;
  failures.Add(failure->path, failure->reason);
  return std::nullopt;
}

// After the step that was to replace or delete a kept file: where it did neither, the file is
// still there for its companion to write, and the snapshot must stop sharing its bytes.
void AfterStep(Platform& fs, const Snapshot& kept, std::string_view file, const FsResult& step,
               FailureList& failures) {
  if (step.ok()) return;
  if (const auto failure = KeepApart(fs, kept, file)) failures.Add(failure->path, failure->reason);
}

std::vector<std::string> LiveFileNames(const Companion& row, bool withResetOnly) {
  std::vector<std::string> names(row.liveFiles.begin(), row.liveFiles.end());
  if (withResetOnly && !row.resetOnlyFile.empty()) names.emplace_back(row.resetOnlyFile);
  return names;
}

// What an interrupted earlier write of this program left where this operation works: the live
// folder, the profile's folder, the snapshots. A killed Save's temporary file may be as large as
// the companion's files; left alone it stays until the same file is written again.
void RemoveLeftovers(Platform& fs, const PathBuilder& paths, const Companion& row,
                     std::string_view profile) {
  RemoveLeftoversIn(fs, paths.LiveFolder(), LiveFileNames(row, true));
  if (!profile.empty() && IsUsableProfileName(profile)) {
    RemoveLeftoversIn(fs, paths.ProfileFolder(row, profile), LiveFileNames(row, false));
  }
  RemoveSnapshotLeftovers(fs, row);
}

std::string NothingChanged(std::string_view what) {
  return std::string(what) +
         " was not done, and nothing was changed: what it would replace could not be kept as "
         "an earlier configuration.";
}

}  // namespace

void SaveProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  const std::string name = TrimProfileName(page.NameText());
  if (!IsUsableProfileName(name)) {
    ctx.dialogs.Notice(UnusableNameNotice(name));
    return;
  }
  RunGuarded(row, ctx, nullptr, [&](FailureList& failures) {
    Platform& fs = ctx.platform;
    const PathBuilder paths(fs.UserAppDataFolder());
    RemoveLeftovers(fs, paths, row, name);
    std::optional<Snapshot> kept;
    if (fs.FolderExists(paths.ProfileFolder(row, name))) {
      kept =
          KeepBeforeChange(row, ctx, paths, failures,
                           {"Save over '" + name + "'", name, "", LiveFileNames(row, false), ""});
      if (!kept) return NothingChanged("Saving over the profile " + Quoted(name));
    }
    for (const std::string& folder : {paths.ProfilesRoot(), paths.CompanionProfileFolder(row)}) {
      if (!fs.FolderExists(folder)) {
        failures.Check(folder, fs.MakeFolder(folder), "Could not be created");
      }
    }
    const std::string profileFolder = paths.ProfileFolder(row, name);
    if (!fs.FolderExists(profileFolder)) {
      const FsResult made = fs.MakeFolder(profileFolder);
      failures.Check(profileFolder, made, "Could not be created");
      if (made.ok() && !page.ListHolds(name)) page.AppendToList(name);
    }
    for (auto file : row.liveFiles) {
      // A live file the companion has not written is simply not part of the profile.
      const std::string live = paths.LiveFile(file);
      const std::string target = paths.ProfileFile(row, name, file);
      const FsResult copied = fs.CopyOver(live, target);
      failures.CheckCopy(live, target, copied);
      if (kept) AfterStep(fs, *kept, file, copied, failures);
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
    const PathBuilder paths(fs.UserAppDataFolder());
    const std::string name = page.ListText();
    RemoveLeftovers(fs, paths, row, name);
    if (IsUsableProfileName(name) && fs.FolderExists(paths.ProfileFolder(row, name))) {
      const auto kept = KeepBeforeChange(
          row, ctx, paths, failures,
          {"Load of '" + name + "'", "", page.ProfileCaption(), LiveFileNames(row, false), ""});
      if (!kept) return NothingChanged("Loading the profile " + Quoted(name));
      // Each live file is replaced in one step by its copy, or deleted when the profile lacks it,
      // so a copy that fails half-way leaves the companion its old file instead of none.
      for (auto file : row.liveFiles) {
        const std::string live = paths.LiveFile(file);
        const std::string copy = paths.ProfileFile(row, name, file);
        const FsResult copied = fs.CopyOver(copy, live);
        if (copied.kind == FsResult::Kind::NotFound) {
          const FsResult removed = fs.RemoveFile(live);
          failures.Check(live, removed, "Could not be deleted");
          AfterStep(fs, *kept, file, removed, failures);
        } else {
          failures.CheckCopy(copy, live, copied);
          AfterStep(fs, *kept, file, copied, failures);
        }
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
    const PathBuilder paths(fs.UserAppDataFolder());
    RemoveLeftovers(fs, paths, row, "");
    const auto kept =
        KeepBeforeChange(row, ctx, paths, failures,
                         {"Reset", "", page.ProfileCaption(), LiveFileNames(row, true), ""});
    if (!kept) return NothingChanged("Resetting the configuration of " + std::string(row.caption));
    for (auto file : row.liveFiles) {
      const std::string live = paths.LiveFile(file);
      const FsResult removed = fs.RemoveFile(live);
      failures.Check(live, removed, "Could not be deleted");
      AfterStep(fs, *kept, file, removed, failures);
    }
    if (!row.resetOnlyFile.empty()) {
      const std::string extra = paths.LiveFile(row.resetOnlyFile);
      if (fs.FileExists(extra)) {
        const FsResult removed = fs.RemoveFile(extra);
        failures.Check(extra, removed, "Could not be deleted");
        AfterStep(fs, *kept, row.resetOnlyFile, removed, failures);
      }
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
  const PathBuilder paths(fs.UserAppDataFolder());
  FailureList failures;
  const std::string name = page.ListText();
  const bool usable = IsUsableProfileName(name);
  FsResult removed;
  if (usable && fs.FolderExists(paths.ProfileFolder(row, name))) {
    removed = fs.RemoveTree(paths.ProfileFolder(row, name));
  }
  const std::string folder = usable ? paths.ProfileFolder(row, name) : std::string();
  if (!usable || !fs.FolderExists(folder)) {
    page.RemoveSelectedEntry();
  } else {
    failures.Add(folder, removed.reason.empty() ? "The folder is still there."
                                                : "Could not be deleted: " + removed.reason);
  }
  page.SetButtonEnabled(PageButton::Load, false);
  page.SetButtonEnabled(PageButton::Delete, false);
  ctx.window.SetBusyCursor(false);
  failures.Report(ctx.dialogs, "The profile " + Quoted(name) + " could not be deleted:");
}

void RestoreSnapshot(const Companion& row, ProfilePage& page, OperationContext& ctx,
                     const Snapshot& snapshot, const std::string& label) {
  RunGuarded(row, ctx, nullptr, [&](FailureList& failures) {
    Platform& fs = ctx.platform;
    const PathBuilder paths(fs.UserAppDataFolder());
    RemoveLeftovers(fs, paths, row, snapshot.profile);
    std::vector<std::string> names;
    for (const SnapshotFile& file : snapshot.files) names.push_back(file.name);
    const std::string folder = paths.ProfileFolder(row, snapshot.profile);
    if (!snapshot.OfLiveFiles() && !IsUsableProfileName(snapshot.profile)) {
      failures.Add(folder, "This is not a usable profile name.");
      return std::string("The earlier configuration could not be restored:");
    }
    const std::string caption = snapshot.OfLiveFiles() ? page.ProfileCaption() : "";
    const auto kept = KeepBeforeChange(row, ctx, paths, failures,
                                       {label, snapshot.profile, caption, names, snapshot.id});
    if (!kept) return NothingChanged("Restoring the earlier configuration");
    if (!snapshot.OfLiveFiles()) {
      // The profile may have been deleted since; restoring its copies brings it back.
      if (FsResult made = fs.MakeFolderChain(folder); !made.ok()) {
        failures.Add(folder, made.reason);
        return std::string("The earlier configuration could not be restored:");
      }
    }
    for (const SnapshotFile& file : snapshot.files) {
      const std::string target = SnapshotTarget(paths, row, snapshot, file.name);
      const std::string source = JoinPath(snapshot.folder, file.name);
      // A copy, not a link: the companion may write its files in place, and that must never
      // reach back into the snapshot.
      FsResult done = file.present ? fs.CopyOver(source, target) : fs.RemoveFile(target);
      if (!file.present && done.kind == FsResult::Kind::NotFound) done = FsResult::Success();
      if (!done.ok()) {
        // A kept file that is missing is the snapshot's loss, not the live file's.
        if (done.side == FsResult::Side::Reading) {
          failures.Add(source, "Could not be read: " + done.reason);
        } else {
          failures.Add(
              target,
              (file.present ? "Could not be written: " : "Could not be deleted: ") + done.reason);
        }
      }
      AfterStep(fs, *kept, file.name, done, failures);
    }
    if (snapshot.OfLiveFiles()) {
      if (failures.empty()) page.SetProfileCaption(snapshot.caption);
      page.SetButtonEnabled(PageButton::Reset, fs.FileExists(paths.LiveFile(row.mainLiveFile())));
    } else if (!page.ListHolds(snapshot.profile)) {
      page.AppendToList(snapshot.profile);
    }
    return std::string("The earlier configuration could not be restored completely:");
  });
}

void UndoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  const auto snapshots = ListSnapshots(ctx.platform, row);
  if (snapshots.empty()) return;
  RestoreSnapshot(row, page, ctx, snapshots.front(), UndoLabel(snapshots.front().label));
}

}  // namespace tdv
