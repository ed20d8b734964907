// Any bytes as a history entry's manifest, and as the record of an unfinished step, which are
// text anybody may edit: the reader must not
// crash or hang, and what it makes of the text must survive being written and read back, so that
// an entry rewritten by the program (a Keep for good, an Undo) still says what it said.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "snapshots.h"

namespace {

using namespace tdv;

void Check(bool holds) {
  if (!holds) std::abort();
}

// The writer keeps each value on its line, as the reader cannot tell a line break in a value
// from the next key.
std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return line;
}

// The writer puts a side's folder and file names down as they are: the program writes only its
// own names there, and the history lists no manifest naming others (so never rewrites one). A
// control character in them, a line's end among them, is not read back as written.
bool OwnNames(const SnapshotSide& side) {
  const auto plain = [](std::string_view name) { return OneLine(name) == name; };
  return plain(side.in) && std::all_of(side.files.begin(), side.files.end(),
                                       [&](const SnapshotFile& file) { return plain(file.name); });
}

// A side as written and read back: the caption on one line, and, for a profile's entry, its
// folder and list place, which the live files' entries have none of.
void CheckSide(const SnapshotSide& read, const SnapshotSide& back, bool profile) {
  Check(back.in == read.in);
  Check(back.caption == OneLine(read.caption));
  Check(back.files == read.files);
  if (profile) {
    Check(back.folderThere == read.folderThere);
    Check(back.listed == read.listed);
  }
}

}  // namespace

// The same bytes as the record of an unfinished step, which recovery trusts to say what to put
// back: it names only the program's own folders, and it reads back as written.
void CheckPendingStep(std::string_view text) {
  const std::optional<PendingStep> read = ParsePendingStep(text);
  if (!read) return;
  Check(IsSideFolderName(read->side) && !read->side.empty() && read->kept.in == read->side);
  Check(read->entry.find_first_not_of("0123456789") == std::string::npos);
  if (!OwnNames(read->kept) || OneLine(read->entry) != read->entry) return;
  const std::string written = FormatPendingStep(*read);
  const std::optional<PendingStep> back = ParsePendingStep(written);
  Check(back.has_value());
  Check(back->entry == read->entry && back->side == read->side && back->fresh == read->fresh);
  Check(back->armed == read->armed && back->step == read->step);
  Check(back->moveFolder == read->moveFolder && back->endRedo == read->endRedo);
  if (read->armed) CheckSide(read->kept, back->kept, !read->profile.empty());
  Check(FormatPendingStep(*back) == written);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckPendingStep(text);
  const std::optional<Snapshot> read = ParseManifest(text);
  if (!read || !OwnNames(read->Before()) || (read->after && !OwnNames(*read->after))) return 0;
  const std::string written = FormatManifest(*read);
  const std::optional<Snapshot> back = ParseManifest(written);
  Check(back.has_value());
  Check(back->takenMs == read->takenMs);
  Check(back->label == OneLine(read->label));
  Check(back->profile == OneLine(read->profile));
  Check(back->state == read->state);
  Check(back->kept == read->kept);
  Check(back->unchanged == read->unchanged);
  CheckSide(read->Before(), back->Before(), !read->OfLiveFiles());
  Check(back->after.has_value() == read->after.has_value());
  if (read->after) CheckSide(*read->after, *back->after, !read->OfLiveFiles());
  // Written once more, it stays as it is.
  Check(FormatManifest(*back) == written);
  return 0;
}
