#include "operations.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "checksum.h"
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
  std::size_t size() const { return lines_.size(); }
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
  // What the step's entry did to the numbers the history keeps to, once it ended.
  Growth growth = Growth::None;
};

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

// Takes a step back from its record: what it replaced is put back from the side it kept, the
// page's list place and caption as they were, and the entry as it was before the step (a new one
// goes). Judged by the files: a file that already holds what was kept is left alone. False when
// something could not be put back; the record then stays for the next try, and `failures` says
// what.
bool TakeBack(const Companion& row, ProfilePage& page, OperationContext& ctx,
              const PathBuilder& paths, const PendingStep& step, FailureList& failures) {
  Platform& fs = ctx.platform;
  const std::string root = SnapshotsFolder(fs, row);
  const std::string entryFolder = JoinPath(root, step.fresh ? step.entry + ".partial" : step.entry);
  const std::string keptFolder = JoinPath(entryFolder, step.side);
  const bool profile = !step.profile.empty();
  const bool usable = !profile || IsUsableProfileName(step.profile);
  const std::size_t before = failures.size();
  if (step.armed && usable) {
    RemoveLeftovers(fs, paths, row, step.profile);
    const std::string folder = profile ? paths.ProfileFolder(row, step.profile) : std::string();
    const bool folderThere = profile && fs.FolderExists(folder);
    FsResult movedBack = FsResult::Missing({});
    if (step.moveFolder && !folderThere && fs.FolderExists(keptFolder)) {
      movedBack = fs.MoveFolder(keptFolder, folder);
    }
    if (!movedBack.otherVolume && movedBack.failed()) {
      failures.Check(folder, movedBack, "Could not be moved back");
    } else if (movedBack.ok()) {
      // The folder is back whole.
    } else if (profile && !step.kept.folderThere && !step.moveFolder) {
      // The step made the profile's folder and wrote the companion's files into it; the folder
      // goes when nothing else is in it.
      for (const std::string& name : LiveFileNames(row, false)) {
        const std::string copy = paths.ProfileFile(row, step.profile, name);
        failures.Check(copy, fs.RemoveFile(copy), "Could not be deleted");
      }
      std::vector<FolderEntry> left;
      if (folderThere && fs.ListFolder(folder, left).ok() && left.empty()) {
        failures.Check(folder, fs.RemoveTree(folder), "Could not be removed");
      }
    } else {
      if (profile && step.kept.folderThere && !folderThere) {
        failures.Check(folder, fs.MakeFolderChain(folder), "Could not be created");
      }
      std::vector<SnapshotFailure> failed;
      PutSideBack(fs, paths, row, step.profile, keptFolder, step.kept, failed);
      for (const SnapshotFailure& f : failed) failures.Add(f.path, f.reason);
    }
  }
  if (failures.size() != before) return false;
  if (step.armed) {
    if (profile && step.kept.listKnown) PutListPlace(page, step.profile, step.kept);
    if (step.kept.captionKnown) page.SetProfileCaption(step.kept.caption);
    ctx.window.KeepPages();
  }
  if (step.fresh) {
    fs.RemoveTree(entryFolder);
  } else {
    for (const std::string& folder : {keptFolder, keptFolder + ".partial"}) {
      if (fs.FolderExists(folder)) fs.RemoveTree(folder);
    }
  }
  RemovePendingStep(fs, row);
  return true;
}

// The step's atomic change was made: a new entry has its final name, an existing entry's
// manifest carries the step's token.
bool StepEnded(Platform& fs, const Companion& row, const PendingStep& step) {
  const std::string folder = JoinPath(SnapshotsFolder(fs, row), step.entry);
  if (step.fresh) return fs.FolderExists(folder) && !fs.FolderExists(folder + ".partial");
  std::string bytes;
  if (!fs.ReadOwnFile(JoinPath(folder, kSnapshotManifestName), bytes).ok()) return false;
  const std::optional<Snapshot> manifest = ParseManifest(bytes);
  return manifest && !step.step.empty() && manifest->step == step.step;
}

// The unfinished step of the companion, if a killed run left one: finished when its atomic change
// was made, else taken back. Empty when nothing was to be done; else what the user is told.
// For the holder of the live folder's lock.
std::string RecoverLocked(const Companion& row, ProfilePage& page, OperationContext& ctx,
                          const PathBuilder& paths, FailureList& failures, bool& stuck) {
  Platform& fs = ctx.platform;
  stuck = false;
  PendingStep step;
  bool readable = false;
  const FsResult read = ReadPendingStep(fs, row, step, readable);
  if (read.kind == FsResult::Kind::NotFound) return {};
  const std::string record = JoinPath(SnapshotsFolder(fs, row), kPendingStepName);
  if (!read.ok() || !readable) {
    // Not a record this program wrote (it writes them in one step): nothing in it can be trusted
    // to say what to put back, so nothing is touched.
    failures.Add(record, read.ok() ? "This record of an unfinished step cannot be read."
                                   : "Could not be read: " + read.reason);
    stuck = true;
    return "An unfinished step of " + std::string(kAppTitle) + " on " + std::string(row.caption) +
           "'s files cannot be read, so nothing was changed:";
  }
  // Only what the record names may hold the killed step's leftovers. Killed after its end, the
  // step may not have aged the history out, so the whole history is judged once.
  const auto settled = [&] {
    RemoveStepLeftovers(fs, row, step);
    AgeOut(fs, row, Growth::Unknown);
  };
  if (StepEnded(fs, row, step)) {
    FinishStep(fs, row, step);
    settled();
    return {};
  }
  if (!step.armed) {
    if (TakeBack(row, page, ctx, paths, step, failures)) settled();
    return {};
  }
  if (TakeBack(row, page, ctx, paths, step, failures)) {
    settled();
  } else {
    stuck = true;
    return "The " + step.label + " on " + std::string(row.caption) +
           " was cut short, and what it replaced could not all be put back, so nothing else "
           "was done:";
  }
  return "The " + step.label + " on " + std::string(row.caption) + " was cut short when " +
         std::string(kAppTitle) +
         " stopped. It was taken back: the files, the list and the caption are as they were "
         "before it.";
}

// The checksums of what the step kept by a link or a rename, read after the step has answered:
// the copying steps are what the click waits for. The files are read without the lock (a kept
// file is never written again); each entry's manifest is read again under it and given only the
// checksums of files it still holds as they were. The step made or changed one of the newest
// entries; older ones missing a checksum wait for a verify of the history.
void AddChecksums(Platform& fs, const Companion& row, const std::string& lockPath) {
  for (const Snapshot& entry : RecentSnapshots(fs, row)) {
    if (entry.damaged) continue;
    struct Sum {
      std::string in, name;
      std::uint64_t size;
      Checksum sum;
    };
    std::vector<Sum> sums;
    const auto read = [&](const SnapshotSide& side) {
      for (const SnapshotFile& file : side.files) {
        if (!file.present || !file.sum.empty()) continue;
        Sum s{side.in, file.name, file.size, {}};
        if (FileChecksum(fs, JoinPath(SideFolder(entry, side), file.name), s.sum).ok()) {
          sums.push_back(std::move(s));
        }
      }
    };
    read(entry.Before());
    if (entry.after) read(*entry.after);
    if (sums.empty()) continue;
    std::unique_ptr<HeldLock> held;
    if (!HoldHistory(fs, lockPath, kLiveLockWaitMs, held).ok()) return;
    std::string bytes;
    if (!fs.ReadOwnFile(JoinPath(entry.folder, kSnapshotManifestName), bytes).ok()) continue;
    std::optional<Snapshot> now = ParseManifest(bytes);
    if (!now) continue;
    now->id = entry.id;
    now->folder = entry.folder;
    bool added = false;
    const auto add = [&](std::vector<SnapshotFile>& files, const std::string& in) {
      for (SnapshotFile& file : files) {
        for (const Sum& s : sums) {
          if (s.in == in && s.name == file.name && s.size == file.size && file.present &&
              file.sum.empty()) {
            file.sum = s.sum;
            added = true;
          }
        }
      }
    };
    add(now->files, now->beforeIn);
    if (now->after) add(now->after->files, now->after->in);
    if (added) WriteManifest(fs, *now);
  }
}

// The frame that every operation shares: the busy caption, the running test, the optional
// question, then the body under the hourglass and the live folder's lock, an unfinished step of
// a killed run put right and the newest entries' leftovers swept before, and the oldest entries
// aged out after. The failure notice comes after the hourglass so the box is not shown with a
// busy cursor.
template <typename Body>
OperationResult RunGuarded(const Companion& row, ProfilePage& page, OperationContext& ctx,
                           Frame frame, Body body) {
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
  if (const FsResult locked = HoldHistory(fs, lockPath, kLiveLockWaitMs, held); !locked.ok()) {
    ctx.window.SetBusyCursor(false);
    result = {locked.busy ? Outcome::Busy : Outcome::NotDone, LiveLockNotice(lockPath, locked)};
    ctx.dialogs.Notice(result.message);
    done();
    return result;
  }
  bool stuck = false;
  FailureList recovery;
  const std::string recovered = RecoverLocked(row, page, ctx, paths, recovery, stuck);
  if (stuck) {
    held.reset();
    ctx.window.SetBusyCursor(false);
    result = {Outcome::NotDone, recovery.Report(ctx.dialogs, recovered)};
    done();
    return result;
  }
  if (!recovered.empty()) ctx.dialogs.Notice(recovered);
  RemoveRecentLeftovers(fs, row);
  RemoveLeftoversIn(fs, paths.LiveFolder(), LiveFileNames(row, true));
  Step step{paths, failures, result};
  headline = body(step);
  AgeOut(fs, row, step.growth);
  held.reset();
  ctx.window.SetBusyCursor(false);
  if (const std::string told = failures.Report(ctx.dialogs, headline); !told.empty()) {
    if (result.outcome == Outcome::Done) result.outcome = Outcome::Partial;
    result.message = told;
  }
  done();
  ctx.window.RunInBackground([&fs, &row, root = SnapshotsFolder(fs, row), lockPath] {
    AddChecksums(fs, row, lockPath);
    RemoveAgedOut(fs, root);
  });
  return result;
}

std::string NothingChanged(std::string_view what) {
  return std::string(what) + " was not done, and nothing was changed:";
}

// The entry's before side holds the file: the step has moved it away from its place.
bool Kept(const Snapshot& entry, std::string_view file) {
  return std::any_of(entry.files.begin(), entry.files.end(),
                     [&](const SnapshotFile& f) { return f.present && f.name == file; });
}

// One step under way: its entry and the record that can take it back.
struct Txn {
  Snapshot entry;
  PendingStep pending;
  // Some file or folder was changed: the step cannot end without an entry.
  bool changed = false;
  // A step on an existing entry: whether the entry held files before it.
  std::optional<bool> heldFiles;
  void Mark(const FsResult& result) { changed |= result.ok(); }
};

// Makes the history's entry for an operation about to replace or delete files, and its record.
// When that fails the operation must not go on: the notice says what could not be kept.
std::optional<Txn> KeepBeforeChange(const Companion& row, OperationContext& ctx, Step& step,
                                    const SnapshotRequest& request) {
  Txn txn;
  const auto failure = TakeSnapshot(ctx.platform, step.paths, row, request, txn.entry, txn.pending);
  if (!failure) return txn;
  step.failures.Add(failure->path, failure->reason);
  step.result.outcome = Outcome::NotDone;
  return std::nullopt;
}

// Ends a step. One that changed nothing at all (no file, no folder, no list place, no caption)
// leaves no entry; with failures it was not done, and the user hears that nothing changed. Else
// the page is written and the entry takes its new state in one step. `partly` heads the notice
// of what failed in a step that went through; `what` names the step for one that did not.
std::string EndStep(const Companion& row, ProfilePage& page, OperationContext& ctx, Step& step,
                    Txn& txn, std::string partly, std::string_view what,
                    bool endsUnchanged = false) {
  const SnapshotSide& kept = txn.pending.kept;
  const bool profile = !txn.pending.profile.empty();
  const bool pageChanged =
      (kept.captionKnown && page.ProfileCaption() != kept.caption) ||
      (profile && kept.listKnown && PlaceInList(page, txn.pending.profile) != kept.listed);
  if (!txn.changed && !pageChanged && (!endsUnchanged || !step.failures.empty())) {
    FailureList ignored;
    TakeBack(row, page, ctx, step.paths, txn.pending, ignored);
    if (step.failures.empty()) return {};
    step.result.outcome = Outcome::NotDone;
    return NothingChanged(what);
  }
  ctx.window.KeepPages();
  if (const auto failure = CommitStep(ctx.platform, row, txn.pending, txn.entry)) {
    step.failures.Add(failure->path, failure->reason);
    if (TakeBack(row, page, ctx, step.paths, txn.pending, step.failures)) {
      step.result.outcome = Outcome::NotDone;
      return NothingChanged(what);
    }
    return partly;
  }
  if (const bool holds = txn.entry.HoldsFiles(); txn.heldFiles != holds) {
    step.growth = holds ? Growth::Holding : Growth::Empty;
  }
  return partly;
}

// After the step that was to replace a kept file: where it could not, the file the entry took
// away is given back to its companion as a copy, so that a copy failing half-way leaves it its
// old file instead of none, and the entry still holds it.
void AfterStep(Platform& fs, const PathBuilder& paths, const Companion& row, const Snapshot& entry,
               const SnapshotSide& side, std::string_view file, const FsResult& step,
               FailureList& failures) {
  if (step.ok()) return;
  const auto kept = std::find_if(side.files.begin(), side.files.end(), [&](const SnapshotFile& f) {
    return f.present && f.name == file;
  });
  const std::string target = SnapshotTarget(paths, row, entry, file);
  FileFacts facts;
  if (kept == side.files.end() || fs.InspectFile(target, facts).kind != FsResult::Kind::NotFound) {
    return;
  }
  const std::string copy = JoinPath(SideFolder(entry, side), std::string(file));
  if (FsResult back = fs.CopyOver(copy, target); !back.ok()) {
    failures.Add(target, "Could not be put back from the history: " + back.reason);
  }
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

// Puts one side of an entry back in the operation's place: the live files, or the profile's
// folder, copies, list place and caption. What stands there now is kept first as the side the
// step replaces: in a new entry that TakeSnapshot made (`fresh`: a Delete, a restore), or as a
// new side `sideBase`-<token> of `src` itself (Undo, Redo), whose state `undo` says. The step is
// a transaction: it ends with one atomic change of the entry, or it is taken back.
class SideApplier {
 public:
  SideApplier(const Companion& row, ProfilePage& page, OperationContext& ctx, Step& step,
              const Snapshot& src, const SnapshotSide& from)
      : row_(row),
        page_(page),
        ctx_(ctx),
        fs_(ctx.platform),
        step_(step),
        src_(src),
        from_(from),
        profile_(!src.OfLiveFiles()),
        folder_(profile_ && IsUsableProfileName(src.profile)
                    ? step.paths.ProfileFolder(row, src.profile)
                    : std::string()) {}

  // Undo (`undo`) or Redo of `src`.
  std::string OnEntry(bool undo, std::string partly, std::string_view what) {
    if (!Complete()) return NothingChanged(what);
    folderThere_ = !folder_.empty() && fs_.FolderExists(folder_);
    moveFolder_ = !folder_.empty() && !from_.folderThere && folderThere_;
    txn_.entry = src_;
    txn_.heldFiles = src_.HoldsFiles();
    const std::string base = undo ? "after" : "before";
    PendingStep& pending = txn_.pending;
    pending.entry = src_.id;
    pending.fresh = false;
    pending.step = NewStepToken(fs_, src_, base);
    pending.side = base + "-" + pending.step;
    pending.label = src_.label;
    pending.profile = src_.profile;
    pending.moveFolder = moveFolder_;
    KeepWhatIsThere();
    pending.kept = now_;
    pending.armed = true;
    if (auto failure = WritePendingStep(fs_, row_, pending)) {
      NotDone(failure->path, failure->reason);
      return NothingChanged(what);
    }
    if (!moveFolder_ && !now_.files.empty()) {
      if (const auto failure = KeepSide(fs_, step_.paths, row_, src_, now_)) {
        NotDone(failure->path, failure->reason);
        TakeBack(row_, page_, ctx_, step_.paths, pending, step_.failures);
        return NothingChanged(what);
      }
    }
    Apply();
    txn_.entry.state = undo ? EntryState::Undone : EntryState::Done;
    if (undo) {
      txn_.entry.after = now_;
    } else {
      txn_.entry.SetBefore(now_);
    }
    return EndStep(row_, page_, ctx_, step_, txn_, std::move(partly), what, true);
  }

  // A new entry of its own (a Delete, a restore), kept by TakeSnapshot for `request`.
  std::string AsNew(const SnapshotRequest& request, std::string partly, std::string_view what) {
    if (!Complete()) return NothingChanged(what);
    folderThere_ = !folder_.empty() && fs_.FolderExists(folder_);
    moveFolder_ = !folder_.empty() && !from_.folderThere && folderThere_;
    const auto txn = KeepBeforeChange(row_, ctx_, step_, request);
    if (!txn) return NothingChanged(what);
    txn_ = *txn;
    now_ = txn_.entry.Before();
    Apply();
    return EndStep(row_, page_, ctx_, step_, txn_, std::move(partly), what);
  }

 private:
  void NotDone(const std::string& path, const std::string& reason) {
    step_.failures.Add(path, reason);
    step_.result.outcome = Outcome::NotDone;
  }

  // Nothing changes unless every file the side holds is there, with its recorded size and
  // checksum. A side found damaged marks its entry, so that Undo and Redo go past it.
  bool Complete() {
    const auto missing = MissingFromSide(fs_, src_, from_, true);
    for (const std::string& line : missing) {
      const auto cut = line.find('\n');
      NotDone(line.substr(0, cut), line.substr(cut + 5));
    }
    if (!missing.empty() && !src_.damaged) {
      Snapshot marked = src_;
      marked.damaged = true;
      WriteManifest(fs_, marked);
    }
    return missing.empty();
  }

  // Describes what stands there now as the side the step replaces; KeepSide keeps its files once
  // the record says so. A profile folder that is to go is described here and moved later.
  void KeepWhatIsThere() {
    now_.captionKnown = true;
    now_.caption = page_.ProfileCaption();
    now_.in = txn_.pending.side;
    if (profile_) {
      now_.listKnown = true;
      now_.listed = PlaceInList(page_, src_.profile);
      now_.folderThere = folderThere_;
    }
    if (moveFolder_) {
      for (auto name : row_.liveFiles) {
        FileFacts facts;
        if (fs_.InspectFile(step_.paths.ProfileFile(row_, src_.profile, name), facts).ok()) {
          now_.files.push_back({std::string(name), true, facts.size, {}});
        }
      }
    } else if (!profile_ || folderThere_) {
      std::vector<std::string> names;
      for (const SnapshotFile& file : from_.files) names.push_back(file.name);
      now_.files = DescribeSide(fs_, step_.paths, row_, src_, now_.in, names).files;
    }
  }

  void Apply() {
    if (profile_ && folder_.empty()) {
      // A list entry that names no usable folder (added by hand): only the list and the caption.
    } else if (moveFolder_ ? !MoveProfileAway() : !PutFilesBack()) {
      return;
    }
    if (profile_) PutListPlace(page_, src_.profile, from_);
    if (from_.captionKnown && step_.failures.empty()) page_.SetProfileCaption(from_.caption);
    if (!profile_) {
      page_.SetButtonEnabled(PageButton::Reset,
                             fs_.FileExists(step_.paths.LiveFile(row_.mainLiveFile())));
    }
  }

  // The profile's folder itself goes into the entry: a rename, whatever its size; across
  // volumes its files are copied there before the folder goes.
  bool MoveProfileAway() {
    const std::string into = JoinPath(txn_.entry.folder, txn_.pending.side);
    FsResult moved = fs_.MoveFolder(folder_, into);
    if (moved.otherVolume) {
      const SnapshotSide copied = DescribeSide(fs_, step_.paths, row_, txn_.entry,
                                               txn_.pending.side, LiveFileNames(row_, false));
      if (const auto failure = KeepSide(fs_, step_.paths, row_, txn_.entry, copied)) {
        step_.failures.Add(failure->path, failure->reason);
        return false;
      }
      moved = fs_.RemoveTree(folder_);
    }
    txn_.Mark(moved);
    if (moved.ok()) return true;
    step_.failures.Check(folder_, moved, "Could not be moved into the history");
    return false;
  }

  // Each file of the side copied back, or deleted where the side had none; the profile's folder
  // made again where the side had it, also when it held no file.
  bool PutFilesBack() {
    FailureList& failures = step_.failures;
    if (profile_ && from_.folderThere && !folderThere_) {
      // The profile, or the whole Profiles folder, may have gone since: the chain comes back.
      const FsResult made = fs_.MakeFolderChain(folder_);
      txn_.Mark(made);
      if (!made.ok()) {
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
      txn_.Mark(done);
      if (!file.present && done.kind == FsResult::Kind::NotFound) done = FsResult::Success();
      if (done.ok()) continue;
      if (done.side == FsResult::Side::Reading) {
        failures.Add(kept, "Could not be read: " + done.reason);
      } else {
        failures.Add(target, (file.present ? "Could not be written: " : "Could not be deleted: ") +
                                 done.reason);
      }
      AfterStep(fs_, step_.paths, row_, txn_.entry, now_, file.name, done, failures);
    }
    return true;
  }

  const Companion& row_;
  ProfilePage& page_;
  OperationContext& ctx_;
  Platform& fs_;
  Step& step_;
  const Snapshot& src_;
  const SnapshotSide& from_;
  const bool profile_;
  const std::string folder_;
  bool folderThere_ = false;
  bool moveFolder_ = false;
  Txn txn_;
  SnapshotSide now_;
};

// The rules a name must meet before anything is looked at on disk: a name the list holds is an
// existing profile and keeps whatever name it has.
std::optional<std::string> NameRuleRefusal(const ProfilePage& page, const std::string& name) {
  if (IsUsableProfileName(name) && (page.ListHolds(name) || NewNameReason(name).empty())) {
    return std::nullopt;
  }
  return UnusableNameNotice(name);
}

// A refusal inside the guarded frame: told as the frame tells its own, and nothing changed.
std::string Refuse(Step& step, OperationContext& ctx, std::string notice) {
  step.result = {Outcome::NoSuchProfile, std::move(notice)};
  ctx.dialogs.Notice(step.result.message);
  return {};
}

}  // namespace

std::optional<std::string> NewProfileRefusal(Platform& platform, const PathBuilder& paths,
                                             const Companion& row, const ProfilePage& page,
                                             const std::string& name) {
  if (auto refusal = NameRuleRefusal(page, name)) return refusal;
  std::vector<std::string> names = page.ListItems();
  // A folder the list lost holds a profile all the same: on Windows the new one would share it.
  std::vector<FolderEntry> entries;
  platform.ListFolder(paths.CompanionProfileFolder(row), entries);
  for (FolderEntry& entry : entries) {
    if (entry.folder) names.push_back(std::move(entry.name));
  }
  const std::optional<std::string> same = FindSameProfile(names, name);
  if (!same || *same == name) return std::nullopt;
  return SameProfileNotice(name, *same);
}

OperationResult SaveProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  const std::string name = TrimProfileName(page.NameText());
  if (auto refusal = NameRuleRefusal(page, name)) {
    OperationResult refused{Outcome::NoSuchProfile, *refusal};
    ctx.dialogs.Notice(refused.message);
    return refused;
  }
  return RunGuarded(row, page, ctx, {}, [&](Step& step) -> std::string {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    if (auto refusal = NewProfileRefusal(fs, paths, row, page, name)) {
      return Refuse(step, ctx, *refusal);
    }
    RemoveLeftovers(fs, paths, row, name);
    const std::string profileFolder = paths.ProfileFolder(row, name);
    const bool over = fs.FolderExists(profileFolder);
    const bool unchanged = over && LiveMatchesProfile(fs, paths, row, name);
    // Only the copies the Save replaces are kept: a live file that is not there leaves its copy.
    std::vector<std::string> replaced;
    for (const std::string& file : LiveFileNames(row, false)) {
      if (fs.FileExists(paths.LiveFile(file))) replaced.push_back(file);
    }
    SnapshotRequest request{(over ? "Save over '" : "Save of '") + name + "'", name,
                            page.ProfileCaption(), replaced};
    request.folder = over;
    request.listed = PlaceInList(page, name);
    request.unchanged = unchanged;
    const std::string what = "Saving the profile " + Quoted(name);
    auto txn = KeepBeforeChange(row, ctx, step, request);
    if (!txn) return NothingChanged(what);
    for (const std::string& folder : {paths.ProfilesRoot(), paths.CompanionProfileFolder(row)}) {
      if (!fs.FolderExists(folder)) {
        failures.Check(folder, fs.MakeFolder(folder), "Could not be created");
      }
    }
    if (!fs.FolderExists(profileFolder)) {
      const FsResult made = fs.MakeFolder(profileFolder);
      txn->Mark(made);
      failures.Check(profileFolder, made, "Could not be created");
      if (made.ok() && !page.ListHolds(name)) page.AppendToList(name);
    }
    for (auto file : row.liveFiles) {
      if (unchanged) break;
      // A live file the companion has not written is simply not part of the profile.
      const std::string live = paths.LiveFile(file);
      const std::string target = paths.ProfileFile(row, name, file);
      const FsResult copied = fs.CopyOver(live, target);
      txn->Mark(copied);
      failures.CheckCopy(live, target, copied);
      AfterStep(fs, paths, row, txn->entry, txn->entry.Before(), file, copied, failures);
    }
    if (failures.empty()) page.SetProfileCaption(CurrentProfileCaption(name));
    const std::string typed = page.NameText();
    page.SetNameText("");
    page.SetButtonEnabled(PageButton::Save, false);
    std::string headline =
        EndStep(row, page, ctx, step, *txn,
                "The profile " + Quoted(name) + " could not be saved completely:", what);
    // Taken back: the name stays for another try.
    if (step.result.outcome == Outcome::NotDone) page.SetNameText(typed);
    return headline;
  });
}

OperationResult LoadProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  return RunGuarded(row, page, ctx, {}, [&](Step& step) -> std::string {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    const std::string name = page.ListText();
    RemoveLeftovers(fs, paths, row, name);
    std::string headline;
    if (IsUsableProfileName(name) && fs.FolderExists(paths.ProfileFolder(row, name))) {
      const bool unchanged = ProfileMatchesLive(fs, paths, row, name);
      SnapshotRequest request{"Load of '" + name + "'", "", page.ProfileCaption(),
                              LiveFileNames(row, false)};
      request.unchanged = unchanged;
      const std::string what = "Loading the profile " + Quoted(name);
      auto txn = KeepBeforeChange(row, ctx, step, request);
      if (!txn) return NothingChanged(what);
      // Each live file is replaced in one step by its copy, or deleted when the profile lacks it,
      // so a copy that fails half-way leaves the companion its old file instead of none.
      for (auto file : row.liveFiles) {
        if (unchanged) break;
        const std::string live = paths.LiveFile(file);
        const std::string copy = paths.ProfileFile(row, name, file);
        const FsResult copied = fs.CopyOver(copy, live);
        txn->Mark(copied);
        if (copied.kind == FsResult::Kind::NotFound) {
          FsResult removed = fs.RemoveFile(live);
          // Gone already: moved into the history, which is its deletion.
          if (removed.kind == FsResult::Kind::NotFound && Kept(txn->entry, file)) {
            removed = FsResult::Success();
          }
          txn->Mark(removed);
          failures.Check(live, removed, "Could not be deleted");
          AfterStep(fs, paths, row, txn->entry, txn->entry.Before(), file, removed, failures);
        } else {
          failures.CheckCopy(copy, live, copied);
          AfterStep(fs, paths, row, txn->entry, txn->entry.Before(), file, copied, failures);
        }
      }
      if (failures.empty()) page.SetProfileCaption(CurrentProfileCaption(name));
      headline = EndStep(row, page, ctx, step, *txn,
                         "The profile " + Quoted(name) + " could not be loaded completely:", what);
    } else {
      step.result.outcome = Outcome::NoSuchProfile;
    }
    page.SetButtonEnabled(PageButton::Load, false);
    page.SetButtonEnabled(PageButton::Reset, true);
    return headline;
  });
}

OperationResult ResetConfig(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  return RunGuarded(row, page, ctx, {kResetQuestion.data()}, [&](Step& step) -> std::string {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    RemoveLeftovers(fs, paths, row, "");
    const auto names = LiveFileNames(row, true);
    SnapshotRequest request{"Reset", "", page.ProfileCaption(), names};
    request.unchanged = std::none_of(names.begin(), names.end(), [&](const std::string& file) {
      return fs.FileExists(paths.LiveFile(file));
    });
    const std::string what = "Resetting the configuration of " + std::string(row.caption);
    auto txn = KeepBeforeChange(row, ctx, step, request);
    if (!txn) return NothingChanged(what);
    for (const std::string& file : names) {
      const std::string live = paths.LiveFile(file);
      // The reset-only file goes only where it is a file: a folder of its name stays.
      if (file == row.resetOnlyFile && !fs.FileExists(live)) continue;
      FsResult removed = fs.RemoveFile(live);
      // Gone already: moved into the history, which is its deletion.
      if (removed.kind == FsResult::Kind::NotFound && Kept(txn->entry, file)) {
        removed = FsResult::Success();
      }
      txn->Mark(removed);
      failures.Check(live, removed, "Could not be deleted");
      AfterStep(fs, paths, row, txn->entry, txn->entry.Before(), file, removed, failures);
    }
    page.SetProfileCaption("");
    page.SetButtonEnabled(PageButton::Reset, false);
    return EndStep(
        row, page, ctx, step, *txn,
        "The configuration of " + std::string(row.caption) + " could not be reset completely:",
        what);
  });
}

OperationResult DeleteProfile(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  Frame frame;
  frame.question = kDeleteQuestion.data();
  frame.whileRunning = true;
  return RunGuarded(row, page, ctx, frame, [&](Step& step) -> std::string {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    const std::string name = page.ListText();
    const bool usable = IsUsableProfileName(name);
    const std::string folder = usable ? paths.ProfileFolder(row, name) : std::string();
    RemoveLeftovers(fs, paths, row, name);
    const bool there = usable && fs.FolderExists(folder);
    const std::string what = "Deleting the profile " + Quoted(name);
    const std::string partly = "The profile " + Quoted(name) + " could not be deleted:";
    std::string headline;
    if (there) {
      // The profile's folder moves into the history, so that the delete can be undone.
      SnapshotRequest request{"Delete of '" + name + "'", name, page.ProfileCaption(),
                              LiveFileNames(row, false)};
      request.folder = true;
      request.listed = PlaceInList(page, name);
      request.moveFolder = true;
      Snapshot target;
      target.profile = name;
      const SnapshotSide gone{{}, false, {}, false, true, -1, {}};
      headline = SideApplier(row, page, ctx, step, target, gone).AsNew(request, partly, what);
      if (fs.FolderExists(folder) && step.failures.empty()) {
        step.failures.Add(folder, "The folder is still there.");
      }
    } else if (!name.empty()) {
      // Only the list entry goes; the entry keeps its place.
      SnapshotRequest request{"Delete of '" + name + "'", name, page.ProfileCaption(), {}};
      request.folder = false;
      request.listed = PlaceInList(page, name);
      auto txn = KeepBeforeChange(row, ctx, step, request);
      if (!txn) return NothingChanged(what);
      page.RemoveSelectedEntry();
      headline = EndStep(row, page, ctx, step, *txn, partly, what);
    }
    page.SetButtonEnabled(PageButton::Load, false);
    page.SetButtonEnabled(PageButton::Delete, false);
    return headline;
  });
}

OperationResult RestoreSnapshot(const Companion& row, ProfilePage& page, OperationContext& ctx,
                                const Snapshot& snapshot, const std::string& label) {
  return RunGuarded(row, page, ctx, {}, [&](Step& step) -> std::string {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    RemoveLeftovers(fs, paths, row, snapshot.profile);
    const SnapshotSide from = snapshot.Before();
    const bool profile = !snapshot.OfLiveFiles();
    const std::string what = "Restoring the earlier configuration";
    if (profile && !IsUsableProfileName(snapshot.profile)) {
      step.failures.Add(paths.ProfileFolder(row, snapshot.profile),
                        "This is not a usable profile name.");
      step.result.outcome = Outcome::NotDone;
      return NothingChanged(what);
    }
    const bool there = profile && fs.FolderExists(paths.ProfileFolder(row, snapshot.profile));
    std::vector<std::string> names;
    for (const SnapshotFile& file : from.files) names.push_back(file.name);
    SnapshotRequest request{label, snapshot.profile, page.ProfileCaption(), names};
    request.folder = !profile || there;
    request.listed = profile ? PlaceInList(page, snapshot.profile) : -1;
    request.moveFolder = profile && there && !from.folderThere;
    if (request.moveFolder) request.fileNames = LiveFileNames(row, false);
    return SideApplier(row, page, ctx, step, snapshot, from)
        .AsNew(request, "The earlier configuration could not be restored completely:", what);
  });
}

namespace {

// Undo (`undo`) or Redo of the entry the history names next, after what a killed run left
// unfinished is put right: that decides what there is to undo or redo.
OperationResult StepOnHistory(const Companion& row, ProfilePage& page, OperationContext& ctx,
                              bool undo) {
  if (const OperationResult recovered = RecoverUnfinishedStep(row, page, ctx);
      recovered.outcome != Outcome::Done) {
    return recovered;
  }
  const auto next = [undo](const std::vector<Snapshot>& entries) {
    return undo ? NextUndo(entries) : NextRedo(entries);
  };
  if (next(RecentSnapshots(ctx.platform, row)) == nullptr) return {Outcome::Declined, {}};
  return RunGuarded(row, page, ctx, {}, [&](Step& step) -> std::string {
    // Read again under the lock: another copy may have stepped meanwhile.
    const auto entries = RecentSnapshots(ctx.platform, row);
    const Snapshot* found = next(entries);
    if (found == nullptr) {
      step.result.outcome = Outcome::Declined;
      return {};
    }
    const Snapshot entry = *found;
    const SnapshotSide from = undo ? entry.Before() : *entry.after;
    const std::string what = (undo ? "Undoing the " : "Redoing the ") + entry.label;
    return SideApplier(row, page, ctx, step, entry, from)
        .OnEntry(undo, what + " was not done completely:", what);
  });
}

}  // namespace

OperationResult UndoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  return StepOnHistory(row, page, ctx, true);
}

OperationResult RedoLastChange(const Companion& row, ProfilePage& page, OperationContext& ctx) {
  return StepOnHistory(row, page, ctx, false);
}

OperationResult RecoverUnfinishedStep(const Companion& row, ProfilePage& page,
                                      OperationContext& ctx) {
  Platform& fs = ctx.platform;
  OperationResult result;
  // One check when nothing is unfinished, the cost of every start.
  PendingStep pending;
  bool readable = false;
  if (ReadPendingStep(fs, row, pending, readable).kind == FsResult::Kind::NotFound) return result;
  const PathBuilder paths(fs.UserAppDataFolder());
  std::unique_ptr<HeldLock> held;
  const std::string lockPath = LiveLockPath(fs, paths.LiveFolder());
  if (const FsResult locked = HoldHistory(fs, lockPath, kLiveLockWaitMs, held); !locked.ok()) {
    OperationResult refused{locked.busy ? Outcome::Busy : Outcome::NotDone,
                            LiveLockNotice(lockPath, locked)};
    ctx.dialogs.Notice(refused.message);
    return refused;
  }
  FailureList failures;
  bool stuck = false;
  const std::string told = RecoverLocked(row, page, ctx, paths, failures, stuck);
  held.reset();
  if (stuck) return {Outcome::NotDone, failures.Report(ctx.dialogs, told)};
  if (!told.empty()) {
    ctx.dialogs.Notice(told);
    result.message = told;
  }
  return result;
}

OperationResult VerifyEarlierConfigurations(const Companion& row, OperationContext& ctx,
                                            std::vector<std::string>& damage) {
  Platform& fs = ctx.platform;
  const PathBuilder paths(fs.UserAppDataFolder());
  const std::string lockPath = LiveLockPath(fs, paths.LiveFolder());
  std::unique_ptr<HeldLock> held;
  if (!HoldHistory(fs, lockPath, kLiveLockWaitMs, held).ok()) {
    return {Outcome::Busy, "Another copy of " + std::string(kAppTitle) +
                               " is working on these files, so the history was not verified.\n\n" +
                               lockPath};
  }
  ctx.window.SetBusyCursor(true);
  damage = VerifyHistory(fs, row);
  ctx.window.SetBusyCursor(false);
  return {damage.empty() ? Outcome::Done : Outcome::Partial, {}};
}

namespace {

OperationResult ChangeList(const Companion& row, ProfilePage& page, OperationContext& ctx,
                           const std::string& name, bool add) {
  Frame frame;
  frame.whileRunning = true;
  return RunGuarded(row, page, ctx, frame, [&](Step& step) -> std::string {
    SnapshotRequest request{(add ? "Add to List of '" : "Remove from List of '") + name + "'",
                            name,
                            page.ProfileCaption(),
                            {}};
    request.folder =
        IsUsableProfileName(name) && ctx.platform.FolderExists(step.paths.ProfileFolder(row, name));
    request.listed = PlaceInList(page, name);
    const std::string what = add ? "Adding to the list" : "Removing from the list";
    auto txn = KeepBeforeChange(row, ctx, step, request);
    if (!txn) return NothingChanged(what);
    std::vector<std::string> items = page.ListItems();
    items.erase(std::remove(items.begin(), items.end(), name), items.end());
    if (add) items.push_back(name);
    page.SetListItems(items);
    return EndStep(row, page, ctx, step, *txn, "The list could not be changed:", what);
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
  if (auto refusal = NameRuleRefusal(page, name)) {
    OperationResult refused{Outcome::NoSuchProfile, *refusal};
    ctx.dialogs.Notice(refused.message);
    return refused;
  }
  Frame frame;
  frame.whileRunning = true;
  return RunGuarded(row, page, ctx, frame, [&](Step& step) -> std::string {
    Platform& fs = ctx.platform;
    const PathBuilder& paths = step.paths;
    FailureList& failures = step.failures;
    if (auto refusal = NewProfileRefusal(fs, paths, row, page, name)) {
      return Refuse(step, ctx, *refusal);
    }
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
    const std::string what = "Importing the profile " + Quoted(name);
    auto txn = KeepBeforeChange(row, ctx, step, request);
    if (!txn) return NothingChanged(what);
    if (!over) {
      const FsResult made = fs.MakeFolderChain(profileFolder);
      txn->Mark(made);
      if (!made.ok()) {
        failures.Check(profileFolder, made, "Could not be created");
        return EndStep(row, page, ctx, step, *txn, what, what);
      }
      if (!page.ListHolds(name)) page.AppendToList(name);
    }
    for (auto file : row.liveFiles) {
      if (unchanged) break;
      const std::string source = JoinPath(folder, file);
      const std::string target = paths.ProfileFile(row, name, file);
      FsResult done = fs.CopyOver(source, target);
      txn->Mark(done);
      if (done.kind == FsResult::Kind::NotFound) {
        done = fs.RemoveFile(target);
        txn->Mark(done);
        if (done.kind == FsResult::Kind::NotFound) done = FsResult::Success();
        failures.Check(target, done, "Could not be deleted");
      } else {
        failures.CheckCopy(source, target, done);
      }
      AfterStep(fs, paths, row, txn->entry, txn->entry.Before(), file, done, failures);
    }
    return EndStep(row, page, ctx, step, *txn,
                   "The profile " + Quoted(name) + " could not be imported completely:", what);
  });
}

}  // namespace tdv
