#include "operations.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compare.h"
#include "live_lock.h"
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
  // The notice's text; empty when nothing failed.
  std::string Report(DialogService& dialogs, const std::string& headline) const {
    if (lines_.empty()) return {};
    std::string text = headline + "\n";
    for (const auto& line : lines_) text += "\n" + line;
    dialogs.Notice(text);
    return text;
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

struct Frame {
  const char* question = nullptr;
  // Save, Load, Reset and the history's steps show the busy caption and refuse while the
  // companion runs; Delete and the list's own changes touch none of its files.
  bool whileRunning = false;
};

// What one operation's body gets: the paths built from the one user data folder it asks for,
// the failures it meets, and its result, which it may set to something other than Done.
struct Step {
  const PathBuilder& paths;
  FailureList& failures;
  OperationResult& result;
};

// The frame that every operation shares: the busy caption, the running test, the optional
// question, then the body under the hourglass and the live folder's lock, the history's
// leftovers swept before and its oldest entries aged out after. The failure notice comes after
// the hourglass so the box is not shown with a busy cursor.
template <typename Body>
OperationResult RunGuarded(const Companion& row, OperationContext& ctx, Frame frame, Body body) {
  OperationResult result;
  Platform& fs = ctx.platform;
  const auto done = [&] {
    if (!frame.whileRunning) ctx.window.SetWindowCaption(std::string(kAppTitle));
  };
  if (!frame.whileRunning) ctx.window.SetWindowCaption(std::string(kBusyCaption));
  if (!frame.whileRunning && IsProcessRunning(fs, row.executable)) {
    ctx.window.SetWindowCaption(std::string(kAppTitle));
    result = {Outcome::Refused, std::string(row.runningMessage)};
    ctx.dialogs.Notice(result.message);
    done();
    return result;
  }
  if (frame.question != nullptr && !ctx.dialogs.AskWarning(frame.question)) {
    done();
    return {Outcome::Declined, {}};
  }
  ctx.window.SetBusyCursor(true);
  const PathBuilder paths(fs.UserAppDataFolder());
  FailureList failures;
  std::string headline;
  std::unique_ptr<HeldLock> held;
  const std::string lockPath = LiveLockPath(fs, paths.LiveFolder());
  if (const FsResult locked = HoldLiveLock(fs, lockPath, kLiveLockWaitMs, held); !locked.ok()) {
    ctx.window.SetBusyCursor(false);
    result = {locked.busy ? Outcome::Busy : Outcome::NotDone, LiveLockNotice(lockPath, locked)};
    ctx.dialogs.Notice(result.message);
    done();
    return result;
  }
  RemoveSnapshotLeftovers(fs, row);
  Step step{paths, failures, result};
  headline = body(step);
  AgeOut(fs, row);
  held.reset();
  ctx.window.SetBusyCursor(false);
  if (const std::string told = failures.Report(ctx.dialogs, headline); !told.empty()) {
    if (result.outcome == Outcome::Done) result.outcome = Outcome::Partial;
    result.message = told;
  }
  done();
  ctx.window.RunInBackground([&fs, root = SnapshotsFolder(fs, row)] { RemoveAgedOut(fs, root); });
  return result;
}

// Makes the history's entry for an operation about to replace or delete files, and gives it
// back. When that fails the operation must not go on: the notice says what could not be kept.
std::optional<Snapshot> KeepBeforeChange(const Companion& row, OperationContext& ctx, Step& step,
                                         const SnapshotRequest& request) {
  Snapshot taken;
  const auto failure = TakeSnapshot(ctx.platform, step.paths, row, request, &taken);
  if (!failure) return taken;
  step.failures.Add(failure->path, failure->reason);
  step.result.outcome = Outcome::NotDone;
  return std::nullopt;
}

// After the step that was to replace or delete a kept file: where it did neither, the file is
// still there for its companion to write, and the entry must stop sharing its bytes.
void AfterStep(Platform& fs, const Snapshot& kept, const SnapshotSide& side, std::string_view file,
               const FsResult& step, FailureList& failures) {
  if (step.ok()) return;
  if (const auto failure = KeepApart(fs, kept, side, file)) {
    failures.Add(failure->path, failure->reason);
  }
}

std::vector<std::string> LiveFileNames(const Companion& row, bool withResetOnly) {
  std::vector<std::string> names(row.liveFiles.begin(), row.liveFiles.end());
  if (withResetOnly && !row.resetOnlyFile.empty()) names.emplace_back(row.resetOnlyFile);
  return names;
}

// What an interrupted earlier write of this program left where this operation works: the live
// folder, the profile's folder. A killed Save's temporary file may be as large as the
// companion's files; left alone it stays until the same file is written again.
void RemoveLeftovers(Platform& fs, const PathBuilder& paths, const Companion& row,
                     std::string_view profile) {
  RemoveLeftoversIn(fs, paths.LiveFolder(), LiveFileNames(row, true));
  if (!profile.empty() && IsUsableProfileName(profile)) {
    RemoveLeftoversIn(fs, paths.ProfileFolder(row, profile), LiveFileNames(row, false));
  }
}

std::string NothingChanged(std::string_view what) {
  return std::string(what) +
         " was not done, and nothing was changed: what it would replace could not be kept as "
         "an earlier configuration.";
}

int PlaceInList(const ProfilePage& page, std::string_view name) {
  const auto items = page.ListItems();
  const auto it = std::find(items.begin(), items.end(), name);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The two files hold the same bytes, or neither is there; read side by side as Compare reads
// them, whatever their size.
bool SameFile(Platform& fs, const std::string& a, const std::string& b) {
  FileFacts fa, fb;
  const FsResult ia = fs.InspectFile(a, fa), ib = fs.InspectFile(b, fb);
  if (ia.kind == FsResult::Kind::NotFound && ib.kind == FsResult::Kind::NotFound) return true;
  if (!ia.ok() || !ib.ok() || fa.size != fb.size) return false;
  std::optional<std::uint64_t> differsAt;
  return FirstDifference(fs, a, b, differsAt).ok() && !differsAt;
}

// A Load of the profile would change no live file.
bool ProfileMatchesLive(Platform& fs, const PathBuilder& paths, const Companion& row,
                        std::string_view name) {
  return std::all_of(row.liveFiles.begin(), row.liveFiles.end(), [&](std::string_view file) {
    return SameFile(fs, paths.LiveFile(file), paths.ProfileFile(row, name, file));
  });
}

// A Save over the profile would change none of its copies: a live file that is not there
// leaves the copy as it is.
bool LiveMatchesProfile(Platform& fs, const PathBuilder& paths, const Companion& row,
                        std::string_view name) {
  return std::all_of(row.liveFiles.begin(), row.liveFiles.end(), [&](std::string_view file) {
    const std::string live = paths.LiveFile(file);
    return !fs.FileExists(live) || SameFile(fs, live, paths.ProfileFile(row, name, file));
  });
}

// Puts the profile's entry where the side had it: at its place, or out of the list. Entries of
// the first kind of history know no place: the profile is listed, at the end.
void PutListPlace(ProfilePage& page, const std::string& profile, const SnapshotSide& side) {
  if (!side.listKnown) {
    if (!page.ListHolds(profile)) page.AppendToList(profile);
    return;
  }
  std::vector<std::string> items = page.ListItems();
  items.erase(std::remove(items.begin(), items.end(), profile), items.end());
  if (side.listed >= 0) {
    items.insert(items.begin() + std::min<std::ptrdiff_t>(side.listed, std::ssize(items)), profile);
  }
  page.SetListItems(items);
}

// Puts one side of an entry back in the operation's place: the live files, or the profile's
// folder, copies, list place and caption. What stands there now is kept first as the other side
// (`record` takes its description; `intoFolder` is its subfolder of `dst`), and `dst`'s manifest
// written, so that nothing is lost whatever happens after. `fresh`: `dst` is a new entry whose
// before side TakeSnapshot has kept already.
class SideApplier {
 public:
  SideApplier(const Companion& row, ProfilePage& page, OperationContext& ctx, Step& step,
              const Snapshot& src, const SnapshotSide& from, Snapshot& dst,
              const std::function<void(const SnapshotSide&)>& record, const std::string& intoFolder,
              bool fresh)
      : row_(row),
        page_(page),
        fs_(ctx.platform),
        step_(step),
        src_(src),
        from_(from),
        dst_(dst),
        record_(record),
        intoFolder_(intoFolder),
        fresh_(fresh),
        profile_(!src.OfLiveFiles()),
        folder_(profile_ ? step.paths.ProfileFolder(row, src.profile) : std::string()) {}

  void Run() {
    if (profile_ && !IsUsableProfileName(src_.profile)) return ListOnly();
    if (!Complete()) return;
    folderThere_ = profile_ && fs_.FolderExists(folder_);
    moveFolder_ = profile_ && !from_.folderThere && folderThere_;
    if (!KeepWhatIsThere()) return;
    if (moveFolder_ ? !MoveProfileAway() : !PutFilesBack()) return;
    if (profile_) PutListPlace(page_, src_.profile, from_);
    if (from_.captionKnown && step_.failures.empty()) page_.SetProfileCaption(from_.caption);
    if (!profile_) {
      page_.SetButtonEnabled(PageButton::Reset,
                             fs_.FileExists(step_.paths.LiveFile(row_.mainLiveFile())));
    }
  }

 private:
  void NotDone(const std::string& path, const std::string& reason) {
    step_.failures.Add(path, reason);
    step_.result.outcome = Outcome::NotDone;
  }

  // A list entry that names no usable folder (deleted, or added by hand): only the list and
  // the caption change, and nothing is kept but them.
  void ListOnly() {
    SnapshotSide now;
    now.captionKnown = true;
    now.caption = page_.ProfileCaption();
    now.listKnown = true;
    now.listed = PlaceInList(page_, src_.profile);
    now.folderThere = false;
    record_(now);
    if (!fresh_) WriteManifest(fs_, dst_);
    PutListPlace(page_, src_.profile, from_);
    if (from_.captionKnown) page_.SetProfileCaption(from_.caption);
  }

  // Nothing changes unless every file the side holds is there, with its recorded size.
  bool Complete() {
    const auto missing = MissingFromSide(fs_, src_, from_);
    for (const std::string& line : missing) {
      const auto cut = line.find('\n');
      NotDone(line.substr(0, cut), line.substr(cut + 5));
    }
    return missing.empty();
  }

  // Describes what stands there now as the other side, keeps its files, and writes the
  // manifest. A profile folder that is to go is described here and moved later.
  bool KeepWhatIsThere() {
    now_.captionKnown = true;
    now_.caption = page_.ProfileCaption();
    if (profile_) {
      now_.listKnown = true;
      now_.listed = PlaceInList(page_, src_.profile);
      now_.folderThere = folderThere_;
    }
    if (moveFolder_) {
      now_.in = intoFolder_;
      for (auto name : row_.liveFiles) {
        FileFacts facts;
        if (fs_.InspectFile(step_.paths.ProfileFile(row_, src_.profile, name), facts).ok()) {
          now_.files.push_back({std::string(name), true, facts.size});
        }
      }
    } else if (fresh_) {
      now_.in = dst_.beforeIn;
      now_.files = dst_.files;
    } else if (!profile_ || folderThere_) {
      std::vector<std::string> names;
      for (const SnapshotFile& file : from_.files) names.push_back(file.name);
      if (const auto failure = TakeSide(fs_, step_.paths, row_, dst_, intoFolder_, names, now_)) {
        NotDone(failure->path, failure->reason);
        return false;
      }
    }
    record_(now_);
    // A new entry has its manifest already.
    if (FsResult written = fresh_ ? FsResult::Success() : WriteManifest(fs_, dst_); !written.ok()) {
      NotDone(JoinPath(dst_.folder, kSnapshotManifestName), written.reason);
      return false;
    }
    return true;
  }

  // The profile's folder itself goes into the entry: a rename, whatever its size; across
  // volumes its files are copied there before the folder goes.
  bool MoveProfileAway() {
    const std::string into = JoinPath(dst_.folder, intoFolder_);
    if (!fresh_ && fs_.FolderExists(into)) fs_.RemoveTree(into);
    FsResult moved = fs_.MoveFolder(folder_, into);
    if (moved.otherVolume) {
      SnapshotSide copied;
      if (const auto failure = TakeSide(fs_, step_.paths, row_, dst_, intoFolder_,
                                        LiveFileNames(row_, false), copied)) {
        NotDone(failure->path, failure->reason);
        return false;
      }
      moved = fs_.RemoveTree(folder_);
    }
    if (moved.ok()) return true;
    step_.failures.Check(folder_, moved, "Could not be moved into the history");
    // The folder stays where it was, and the entry must not claim to hold it.
    if (fresh_) {
      RemoveSnapshot(fs_, dst_);
    } else {
      WriteManifest(fs_, src_);
    }
    return false;
  }

  // Each file of the side copied back, or deleted where the side had none.
  bool PutFilesBack() {
    FailureList& failures = step_.failures;
    const bool anyFile = std::any_of(from_.files.begin(), from_.files.end(),
                                     [](const SnapshotFile& f) { return f.present; });
    if (profile_ && anyFile && !folderThere_) {
      // The profile, or the whole Profiles folder, may have gone since: the chain comes back.
      if (FsResult made = fs_.MakeFolderChain(folder_); !made.ok()) {
        failures.Add(folder_, made.reason);
        return false;
      }
    }
    const std::string source = SideFolder(src_, from_);
    for (const SnapshotFile& file : from_.files) {
      const std::string target = SnapshotTarget(step_.paths, row_, src_, file.name);
      const std::string kept = JoinPath(source, file.name);
      // A copy, not a link: the companion may write its files in place, and that must never
      // reach back into the history.
      FsResult done = file.present ? fs_.CopyOver(kept, target) : fs_.RemoveFile(target);
      if (!file.present && done.kind == FsResult::Kind::NotFound) done = FsResult::Success();
      if (done.ok()) continue;
      if (done.side == FsResult::Side::Reading) {
        failures.Add(kept, "Could not be read: " + done.reason);
      } else {
        failures.Add(target, (file.present ? "Could not be written: " : "Could not be deleted: ") +
                                 done.reason);
      }
      AfterStep(fs_, dst_, now_, file.name, done, failures);
    }
    return true;
  }

  const Companion& row_;
  ProfilePage& page_;
  Platform& fs_;
  Step& step_;
  const Snapshot& src_;
  const SnapshotSide& from_;
  Snapshot& dst_;
  const std::function<void(const SnapshotSide&)>& record_;
  const std::string& intoFolder_;
  const bool fresh_;
  const bool profile_;
  const std::string folder_;
  bool folderThere_ = false;
  bool moveFolder_ = false;
  SnapshotSide now_;
};

void ApplySide(const Companion& row, ProfilePage& page, OperationContext& ctx, Step& step,
               const Snapshot& src, const SnapshotSide& from, Snapshot& dst,
               const std::function<void(const SnapshotSide&)>& record,
               const std::string& intoFolder, bool fresh) {
  SideApplier(row, page, ctx, step, src, from, dst, record, intoFolder, fresh).Run();
}

}  // namespace

OperationResult SaveProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  const std::string name = TrimProfileName(page.NameText());
  if (!IsUsableProfileName(name)) {
    OperationResult refused{Outcome::NoSuchProfile, UnusableNameNotice(name)};
    ctx.dialogs.Notice(refused.message);
    return refused;
  }
  return RunGuarded(row, ctx, {}, [&](Step& step) {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    RemoveLeftovers(fs, paths, row, name);
    const std::string profileFolder = paths.ProfileFolder(row, name);
    const bool over = fs.FolderExists(profileFolder);
    const bool unchanged = over && LiveMatchesProfile(fs, paths, row, name);
    SnapshotRequest request{(over ? "Save over '" : "Save of '") + name + "'", name,
                            page.ProfileCaption(), LiveFileNames(row, false)};
    request.folder = over;
    request.listed = PlaceInList(page, name);
    request.unchanged = unchanged;
    const auto kept = KeepBeforeChange(row, ctx, step, request);
    if (!kept) return NothingChanged("Saving the profile " + Quoted(name));
    for (const std::string& folder : {paths.ProfilesRoot(), paths.CompanionProfileFolder(row)}) {
      if (!fs.FolderExists(folder)) {
        failures.Check(folder, fs.MakeFolder(folder), "Could not be created");
      }
    }
    if (!fs.FolderExists(profileFolder)) {
      const FsResult made = fs.MakeFolder(profileFolder);
      failures.Check(profileFolder, made, "Could not be created");
      if (made.ok() && !page.ListHolds(name)) page.AppendToList(name);
    }
    for (auto file : row.liveFiles) {
      if (unchanged) break;
      // A live file the companion has not written is simply not part of the profile.
      const std::string live = paths.LiveFile(file);
      const std::string target = paths.ProfileFile(row, name, file);
      const FsResult copied = fs.CopyOver(live, target);
      failures.CheckCopy(live, target, copied);
      AfterStep(fs, *kept, kept->Before(), file, copied, failures);
    }
    if (failures.empty()) page.SetProfileCaption(CurrentProfileCaption(name));
    page.SetNameText("");
    page.SetButtonEnabled(PageButton::Save, false);
    return "The profile " + Quoted(name) + " could not be saved completely:";
  });
}

OperationResult LoadProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  return RunGuarded(row, ctx, {}, [&](Step& step) {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    const std::string name = page.ListText();
    RemoveLeftovers(fs, paths, row, name);
    if (IsUsableProfileName(name) && fs.FolderExists(paths.ProfileFolder(row, name))) {
      const bool unchanged = ProfileMatchesLive(fs, paths, row, name);
      SnapshotRequest request{"Load of '" + name + "'", "", page.ProfileCaption(),
                              LiveFileNames(row, false)};
      request.unchanged = unchanged;
      const auto kept = KeepBeforeChange(row, ctx, step, request);
      if (!kept) return NothingChanged("Loading the profile " + Quoted(name));
      // Each live file is replaced in one step by its copy, or deleted when the profile lacks it,
      // so a copy that fails half-way leaves the companion its old file instead of none.
      for (auto file : row.liveFiles) {
        if (unchanged) break;
        const std::string live = paths.LiveFile(file);
        const std::string copy = paths.ProfileFile(row, name, file);
        const FsResult copied = fs.CopyOver(copy, live);
        if (copied.kind == FsResult::Kind::NotFound) {
          const FsResult removed = fs.RemoveFile(live);
          failures.Check(live, removed, "Could not be deleted");
          AfterStep(fs, *kept, kept->Before(), file, removed, failures);
        } else {
          failures.CheckCopy(copy, live, copied);
          AfterStep(fs, *kept, kept->Before(), file, copied, failures);
        }
      }
      if (failures.empty()) page.SetProfileCaption(CurrentProfileCaption(name));
    } else {
      step.result.outcome = Outcome::NoSuchProfile;
    }
    page.SetButtonEnabled(PageButton::Load, false);
    page.SetButtonEnabled(PageButton::Reset, true);
    return "The profile " + Quoted(name) + " could not be loaded completely:";
  });
}

OperationResult ResetConfig(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  return RunGuarded(row, ctx, {kResetQuestion.data()}, [&](Step& step) {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    RemoveLeftovers(fs, paths, row, "");
    const auto names = LiveFileNames(row, true);
    SnapshotRequest request{"Reset", "", page.ProfileCaption(), names};
    request.unchanged = std::none_of(names.begin(), names.end(), [&](const std::string& file) {
      return fs.FileExists(paths.LiveFile(file));
    });
    const auto kept = KeepBeforeChange(row, ctx, step, request);
    if (!kept) return NothingChanged("Resetting the configuration of " + std::string(row.caption));
    for (auto file : row.liveFiles) {
      const std::string live = paths.LiveFile(file);
      const FsResult removed = fs.RemoveFile(live);
      failures.Check(live, removed, "Could not be deleted");
      AfterStep(fs, *kept, kept->Before(), file, removed, failures);
    }
    if (!row.resetOnlyFile.empty()) {
      const std::string extra = paths.LiveFile(row.resetOnlyFile);
      if (fs.FileExists(extra)) {
        const FsResult removed = fs.RemoveFile(extra);
        failures.Check(extra, removed, "Could not be deleted");
        AfterStep(fs, *kept, kept->Before(), row.resetOnlyFile, removed, failures);
      }
    }
    page.SetProfileCaption("");
    page.SetButtonEnabled(PageButton::Reset, false);
    return "The configuration of " + std::string(row.caption) + " could not be reset completely:";
  });
}

OperationResult DeleteProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  Frame frame;
  frame.question = kDeleteQuestion.data();
  frame.whileRunning = true;
  return RunGuarded(row, ctx, frame, [&](Step& step) {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    const std::string name = page.ListText();
    const bool usable = IsUsableProfileName(name);
    const std::string folder = usable ? paths.ProfileFolder(row, name) : std::string();
    RemoveLeftovers(fs, paths, row, name);
    const bool there = usable && fs.FolderExists(folder);
    // The profile's folder moves into the history, so that the delete can be undone.
    SnapshotRequest request{"Delete of '" + name + "'", name, page.ProfileCaption(),
                            there ? LiveFileNames(row, false) : std::vector<std::string>{}};
    request.folder = there;
    request.listed = PlaceInList(page, name);
    request.moveFolder = there;
    if (!name.empty()) {
      const auto kept = KeepBeforeChange(row, ctx, step, request);
      if (!kept) return NothingChanged("Deleting the profile " + Quoted(name));
      if (there) {
        Snapshot entry = *kept;
        SnapshotSide moved;
        ApplySide(
            row, page, ctx, step, entry,
            SnapshotSide{{}, true, page.ProfileCaption(), false, true, -1, {}}, entry,
            [&](const SnapshotSide& side) { moved = side; }, "before", true);
      }
    }
    if (!usable || !fs.FolderExists(folder)) {
      page.RemoveSelectedEntry();
    } else if (step.failures.empty()) {
      step.failures.Add(folder, "The folder is still there.");
    }
    page.SetButtonEnabled(PageButton::Load, false);
    page.SetButtonEnabled(PageButton::Delete, false);
    return "The profile " + Quoted(name) + " could not be deleted:";
  });
}

OperationResult RestoreSnapshot(const Companion& row, ProfilePage& page, OperationContext& ctx,
                                const Snapshot& snapshot, const std::string& label) {
  return RunGuarded(row, ctx, {}, [&](Step& step) -> std::string {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    RemoveLeftovers(fs, paths, row, snapshot.profile);
    const SnapshotSide from = snapshot.Before();
    const bool profile = !snapshot.OfLiveFiles();
    if (profile && !IsUsableProfileName(snapshot.profile)) {
      step.failures.Add(paths.ProfileFolder(row, snapshot.profile),
                        "This is not a usable profile name.");
      step.result.outcome = Outcome::NotDone;
      return "The earlier configuration could not be restored:";
    }
    if (const auto missing = MissingFromSide(fs, snapshot, from); !missing.empty()) {
      for (const std::string& line : missing) {
        const auto cut = line.find('\n');
        step.failures.Add(line.substr(0, cut), line.substr(cut + 5));
      }
      step.result.outcome = Outcome::NotDone;
      return "The earlier configuration is incomplete, so nothing was restored:";
    }
    const bool there = profile && fs.FolderExists(paths.ProfileFolder(row, snapshot.profile));
    std::vector<std::string> names;
    for (const SnapshotFile& file : from.files) names.push_back(file.name);
    SnapshotRequest request{label, snapshot.profile, page.ProfileCaption(), names};
    request.folder = !profile || there;
    request.listed = profile ? PlaceInList(page, snapshot.profile) : -1;
    request.moveFolder = profile && there && !from.folderThere;
    if (request.moveFolder) request.fileNames = LiveFileNames(row, false);
    const auto kept = KeepBeforeChange(row, ctx, step, request);
    if (!kept) return NothingChanged("Restoring the earlier configuration");
    Snapshot entry = *kept;
    ApplySide(
        row, page, ctx, step, snapshot, from, entry, [](const SnapshotSide&) {}, "before", true);
    return "The earlier configuration could not be restored completely:";
  });
}

OperationResult UndoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  const auto entries = ListSnapshots(ctx.platform, row);
  const Snapshot* newest = NextUndo(entries);
  if (newest == nullptr) return {Outcome::Declined, {}};
  const Snapshot entry = *newest;
  return RunGuarded(row, ctx, {}, [&](Step& step) {
    Snapshot dst = entry;
    dst.state = EntryState::Undone;
    ApplySide(
        row, page, ctx, step, entry, entry.Before(), dst,
        [&](const SnapshotSide& side) { dst.after = side; }, "after", false);
    return "Undoing the " + entry.label + " was not done completely:";
  });
}

OperationResult RedoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  const auto entries = ListSnapshots(ctx.platform, row);
  const Snapshot* oldest = NextRedo(entries);
  if (oldest == nullptr) return {Outcome::Declined, {}};
  const Snapshot entry = *oldest;
  return RunGuarded(row, ctx, {}, [&](Step& step) {
    Snapshot dst = entry;
    dst.state = EntryState::Done;
    ApplySide(
        row, page, ctx, step, entry, *entry.after, dst,
        [&](const SnapshotSide& side) { dst.SetBefore(side); }, "before", false);
    return "Redoing the " + entry.label + " was not done completely:";
  });
}

namespace {

OperationResult ChangeList(const Companion& row, ProfilePage& page, OperationContext& ctx,
                           const std::string& name, bool add) {
  Frame frame;
  frame.whileRunning = true;
  return RunGuarded(row, ctx, frame, [&](Step& step) {
    SnapshotRequest request{(add ? "Add to List of '" : "Remove from List of '") + name + "'",
                            name,
                            page.ProfileCaption(),
                            {}};
    request.folder =
        IsUsableProfileName(name) && ctx.platform.FolderExists(step.paths.ProfileFolder(row, name));
    request.listed = PlaceInList(page, name);
    if (!KeepBeforeChange(row, ctx, step, request)) {
      return NothingChanged(add ? "Adding to the list" : "Removing from the list");
    }
    std::vector<std::string> items = page.ListItems();
    items.erase(std::remove(items.begin(), items.end(), name), items.end());
    if (add) items.push_back(name);
    page.SetListItems(items);
    return std::string("The list could not be changed:");
  });
}

}  // namespace

OperationResult AddToList(const Companion& row, ProfilePage& page, OperationContext& ctx,
                          const std::string& name) {
  return ChangeList(row, page, ctx, name, true);
}

OperationResult RemoveFromList(const Companion& row, ProfilePage& page, OperationContext& ctx,
                               const std::string& name) {
  return ChangeList(row, page, ctx, name, false);
}

OperationResult ImportProfile(const Companion& row, ProfilePage& page, OperationContext& ctx,
                              const std::string& name, const std::string& folder) {
  if (!IsUsableProfileName(name)) {
    OperationResult refused{Outcome::NoSuchProfile, UnusableNameNotice(name)};
    ctx.dialogs.Notice(refused.message);
    return refused;
  }
  Frame frame;
  frame.whileRunning = true;
  return RunGuarded(row, ctx, frame, [&](Step& step) {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    RemoveLeftovers(fs, paths, row, name);
    const std::string profileFolder = paths.ProfileFolder(row, name);
    const bool over = fs.FolderExists(profileFolder);
    const bool unchanged =
        over && std::all_of(row.liveFiles.begin(), row.liveFiles.end(), [&](std::string_view f) {
          return SameFile(fs, JoinPath(folder, f), paths.ProfileFile(row, name, f));
        });
    SnapshotRequest request{"Import of '" + name + "'", name, page.ProfileCaption(),
                            LiveFileNames(row, false)};
    request.folder = over;
    request.listed = PlaceInList(page, name);
    request.unchanged = unchanged;
    const auto kept = KeepBeforeChange(row, ctx, step, request);
    if (!kept) return NothingChanged("Importing the profile " + Quoted(name));
    if (!over) {
      if (const FsResult made = fs.MakeFolderChain(profileFolder); !made.ok()) {
        failures.Check(profileFolder, made, "Could not be created");
        return "The profile " + Quoted(name) + " could not be imported:";
      }
      if (!page.ListHolds(name)) page.AppendToList(name);
    }
    for (auto file : row.liveFiles) {
      if (unchanged) break;
      const std::string source = JoinPath(folder, file);
      const std::string target = paths.ProfileFile(row, name, file);
      FsResult done = fs.CopyOver(source, target);
      if (done.kind == FsResult::Kind::NotFound) {
        done = fs.RemoveFile(target);
        if (done.kind == FsResult::Kind::NotFound) done = FsResult::Success();
        failures.Check(target, done, "Could not be deleted");
      } else {
        failures.CheckCopy(source, target, done);
      }
      AfterStep(fs, *kept, kept->Before(), file, done, failures);
    }
    return "The profile " + Quoted(name) + " could not be imported completely:";
  });
}

}  // namespace tdv
